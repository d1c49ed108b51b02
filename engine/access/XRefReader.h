// The cross-reference reader: finds where a file's cross-reference
// information starts and walks its chain of sections (classic tables,
// cross-reference streams, hybrid files) from the newest to the oldest,
// reporting every entry and trailer to its owner through three events.  It
// keeps no table of its own: the owner decides what to keep.
//
// Hostile input cannot make it recurse, loop or allocate without bound: the
// chain walk is iterative over a visited set of offsets, object numbers above
// the format's limit are not reported, classic subsections stop where the
// bytes stop, and cross-reference stream fields wider than 8 bytes are
// refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tovel {

class TPDFByteSource;

// The highest object number the file format allows.
inline constexpr int32_t kPDFMaxObjectNumber = 8388607;

// One entry: O object number; N offset ('n'), next free number ('f') or the
// object stream's number ('c'); G generation, or the index inside the object
// stream ('c'); T the type byte as read (' ' for an unknown stream type).
using TPDFXRefItemEvent = std::function<void(int32_t O, int64_t N, int32_t G, char T)>;
// The serialised text of a trailer dictionary (or of a stream's dictionary).
using TPDFXRefTrailerEvent = std::function<void(const std::string& Trailer)>;
// The start of a section about to be read; its negation after it failed.
using TPDFXRefReadEvent = std::function<void(int64_t Pos)>;

class TPDFXRefReader {
public:
  explicit TPDFXRefReader(TPDFByteSource& Stream) : FStream(Stream) {}

  // The offset written after the file's last "startxref"; 0 when there is
  // none.  Looks at the real end of the source (Offset does not apply).
  int64_t FindXRefPos();

  // Reads the section at Start and the sections its trailers point to.
  // True when the whole chain was read; entries and trailers are reported
  // while reading, also for a chain that finally fails.
  bool ReadXRef(int64_t Start);

  bool HasXRefStream() const { return FHasXRefStream; }
  bool Hybrid() const { return FHybrid; }
  int64_t LastStartPos() const { return FLastStartPos; }
  int64_t Offset() const { return FOffset; }
  // Added to every position before it is read (bytes before the header).
  void SetOffset(int64_t Value) { FOffset = Value; }

  void SetOnXRefItem(TPDFXRefItemEvent Event) { FOnXRefItem = std::move(Event); }
  void SetOnXRefTrailer(TPDFXRefTrailerEvent Event) { FOnXRefTrailer = std::move(Event); }
  void SetOnXRefRead(TPDFXRefReadEvent Event) { FOnXRefRead = std::move(Event); }

  // Recoverable problems met while reading, for display.
  const std::vector<std::string>& Warnings() const { return FWarnings; }

private:
  struct TPending {
    int64_t Pos;
    bool Main;          // false for a chain entered through "XRefStm", whose failure is ignored
    bool Fail = false;  // the chain fails here, once the entries above it were read
  };

  std::string ReadBytes(int64_t Pos, int64_t Count);
  bool ReadSection(int64_t Start, bool Main, std::vector<TPending>& Todo);
  bool ReadTable(int64_t Start, int64_t P, bool Main, std::vector<TPending>& Todo);
  bool ReadTableEntries(int64_t& P);
  bool ReadTrailerAfterTable(int64_t Start, int64_t P, bool Main, std::vector<TPending>& Todo);
  bool ReadStream(int64_t P, bool Main, std::vector<TPending>& Todo);
  std::string ReadStreamDictWindow(int64_t P);
  void Item(int64_t O, int64_t N, int32_t G, char T);
  void Warn(std::string Text);

  TPDFByteSource& FStream;
  TPDFXRefItemEvent FOnXRefItem;
  TPDFXRefTrailerEvent FOnXRefTrailer;
  TPDFXRefReadEvent FOnXRefRead;
  bool FHasXRefStream = false;
  bool FHybrid = false;
  int64_t FLastStartPos = -1;
  int64_t FOffset = 0;
  std::unordered_set<int64_t> FVisited;
  std::vector<std::string> FWarnings;
  bool FWarnedBigNumber = false;
};

}  // namespace tovel
