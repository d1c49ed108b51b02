// The cross-reference table of a file as both readers of the engine build it: the direct-access
// reader (TSmartPDFReader) and the whole-document model load through TPDFXRefLoader, so the
// header rule, the entry rules, the choice of where offsets count from and the renumbering of a
// table written one too high are the same for both.
//
// Accessors never throw: an unknown number gives an unset entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovel {

class TPDFByteSource;

// One cross-reference entry.  T: 'n' in use (N offset, G generation), 'f'
// free (N next free number, G generation), 'c' in an object stream (N the
// stream's number, G the index in it), ' ' unknown, 0 while unset.
struct TPDFXRefEntry {
  int64_t N = 0;
  int32_t O = 0;
  int32_t G = 0;
  char T = 0;
};

// Entries by object number, in pages of 1024 that exist only where numbers
// were seen: a sparse file with one object numbered in the millions costs one
// page, not millions of entries.
class TPDFXRefTable {
public:
  // Number of entries (highest number seen + 1); index 0 always exists.
  int32_t Length() const { return FLength; }
  void Grow(int32_t Count);
  // The entry, or an unset one outside 0..Length-1.
  const TPDFXRefEntry& operator[](int32_t Index) const;
  TPDFXRefEntry& At(int32_t Index);  // Index must be < Length
  void Clear();
  // Calls Visit(number, entry) for every set entry, in number order; pages never touched are
  // skipped, so a sparse table costs its pages, not its length.
  void ForEach(const std::function<void(int32_t, const TPDFXRefEntry&)>& Visit) const;

private:
  static constexpr int kPageBits = 10;
  static constexpr int32_t kPageSize = 1 << kPageBits;
  std::vector<std::unique_ptr<TPDFXRefEntry[]>> FPages;
  int32_t FLength = 0;
};

// What the first kilobyte of a file says about it: where "%PDF-" starts (-1 when only a
// PostScript header names the version) and the version written after it (kPDFAssumedVersion
// when the header names none).
struct TPDFHeader {
  bool Found = false;
  int64_t Position = -1;
  std::string Version;
};

// The version taken for a file whose header names none, or that has no header.
inline constexpr const char* kPDFAssumedVersion = "1.4";

// The bytes searched for the header.
inline constexpr int64_t kPDFHeaderWindow = 1024;

// Reads the header from the first bytes of a file ("%PDF-1.7", "%PDF-", "%PDF1.7", or
// "%!PS-Adobe-3.0 PDF-1.4").
TPDFHeader ReadPDFHeader(std::string_view Head);

// Reads the header and the cross-reference chain of a source into one table.
//
// Rules for the entries: the newest definition of a number wins, a free one included, so an
// object deleted by an update stays deleted; an offset past the end of the source points
// nowhere (0); object numbers above the format's limit are not reported by the chain reader.
//
// Offsets count from the start of the source, except in a file with bytes in front of its
// header (a mail or download wrapper) whose offsets only make sense from the header: then
// every offset counts from the header and ShiftedHeader() says so.
class TPDFXRefLoader {
public:
  // Reads at once; the source is not owned and must outlive the loader. With KeepOffsets the
  // loader also keeps every in-use offset reported, older sections' included (AllOffsets).
  explicit TPDFXRefLoader(TPDFByteSource& Source, bool KeepOffsets = false);

  const TPDFHeader& Header() const { return FHeader; }
  // The offset after the last "startxref"; 0 when there is none.
  int64_t StartXRef() const { return FStartXRef; }
  // The whole chain was read.
  bool ChainRead() const { return FChainRead; }
  bool HasXRefStream() const { return FHasXRefStream; }
  bool ShiftedHeader() const { return FShift > 0; }
  // What is added to every offset of the table to find the bytes in the source.
  int64_t Shift() const { return FShift; }
  TPDFXRefTable& Table() { return FTable; }
  const TPDFXRefTable& Table() const { return FTable; }
  // The text of every trailer dictionary (or cross-reference stream dictionary), newest first.
  const std::vector<std::string>& Trailers() const { return FTrailers; }
  // Starts of the sections that were read whole (0 for one that failed), in reading order.
  const std::vector<int64_t>& SectionStarts() const { return FSectionStarts; }
  const std::vector<std::string>& Warnings() const { return FWarnings; }
  // With KeepOffsets: every in-use offset as reported (unsorted, repeats kept).
  const std::vector<int64_t>& AllOffsets() const { return FAllOffsets; }

private:
  bool ReadChain(int64_t Offset);
  bool OffsetsCountFromHeader() const;
  void RenumberFromOne();
  void Warn(std::string Text);

  TPDFByteSource& FSource;
  bool FKeepOffsets = false;
  std::vector<int64_t> FAllOffsets;
  TPDFHeader FHeader;
  int64_t FStartXRef = 0;
  int64_t FShift = 0;
  int64_t FSize = 0;
  bool FChainRead = false;
  bool FRecorded = false;
  bool FHasXRefStream = false;
  TPDFXRefTable FTable;
  std::vector<std::string> FTrailers;
  std::vector<int64_t> FSectionStarts;
  std::vector<std::string> FWarnings;
};

}  // namespace tovel
