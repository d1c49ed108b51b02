// Direct-access writer: writes a complete PDF file object by object from objects the caller already
// holds as text, then a classic cross-reference table, the trailer and the "startxref" footer.
// When asked (PackSmallObjects), small objects go into object streams and the table becomes a
// cross-reference stream; a file whose positions outgrow the classic table (10^10 bytes) gets a
// cross-reference stream too.
//
// The writer keeps no objects, only their numbers, generations, positions and lengths, so a merge or
// a decryption of any size needs memory for one object at a time (and, when packing, one object
// stream's worth of small objects). Stream data is written exactly as the caller serialised it;
// only the object streams and the cross-reference stream the writer builds itself are deflated.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/EngineFailure.h"
#include "access/XRefStreamWriter.h"

namespace tovel {

// Raised when the output cannot take more bytes, or when an object's generation does not fit a
// cross-reference table or stream: an engine failure with the "error while writing the output" code.
class TPDFWriteError : public TEngineFailure {
public:
  explicit TPDFWriteError(const std::string& Reason) : TEngineFailure(eecWriteFailed, Reason) {}
};

// An append-only byte sink that knows how many bytes it has taken: the writer records positions
// from it. Write failures raise TPDFWriteError.
class TPDFWriteSink {
public:
  virtual ~TPDFWriteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual std::uint64_t Position() const = 0;
};

// Collects the output in memory (tests, fuzzing, small outputs).
class TStringWriteSink : public TPDFWriteSink {
public:
  void Write(std::string_view bytes) override { FData.append(bytes); }
  std::uint64_t Position() const override { return FData.size(); }
  const std::string& Data() const { return FData; }
  std::string& Data() { return FData; }

private:
  std::string FData;
};

// Writes to an open file descriptor through a large buffer. The descriptor is not owned.
class TFdWriteSink : public TPDFWriteSink {
public:
  explicit TFdWriteSink(int Fd, std::size_t BufferSize = 1 << 20);
  ~TFdWriteSink() override;  // flushes, swallowing errors: call Flush() to see them
  void Write(std::string_view bytes) override;
  std::uint64_t Position() const override { return FPosition; }
  void Flush();

private:
  int FFd;
  std::string FBuffer;
  std::size_t FBufferSize;
  std::uint64_t FPosition = 0;
};

class TSmartPDFWriter {
public:
  explicit TSmartPDFWriter(TPDFWriteSink& Output) : FStream(Output) {}
  TSmartPDFWriter(const TSmartPDFWriter&) = delete;
  TSmartPDFWriter& operator=(const TSmartPDFWriter&) = delete;

  // "%PDF-<Version>\n" and a comment of four bytes above 127 that marks the file as binary.
  void New(std::string_view Version);

  // "N G obj\n", ObjectData ("null" for a missing object), a line feed unless ObjectData already
  // ends with one, "endobj\n".
  void AddObject(std::int32_t ObjNum, std::int32_t GenNum, std::string_view ObjectData);

  // The same, for an object whose text the caller holds in pieces (a stream's dictionary and its
  // data), so large stream data is not copied into one string first.
  void AddObjectParts(std::int32_t ObjNum, std::int32_t GenNum, std::initializer_list<std::string_view> Parts);

  // The same, for an object whose body the caller writes straight to the sink (stream data copied
  // in pieces from an input, never held whole). WriteBody returns whether its last byte was a line
  // feed.
  void AddObjectWith(std::int32_t ObjNum, std::int32_t GenNum, const std::function<bool(TPDFWriteSink&)>& WriteBody);

  // From now on AddPackedObject puts objects into object streams, numbered from FirstFreeNumber
  // on (the caller's numbers end below it), and the trailer is written as a cross-reference
  // stream numbered after them. With Encrypt, each object stream is encrypted with its number;
  // the strings of packed objects must then be left as they are (the stream covers them).
  void PackSmallObjects(std::int32_t FirstFreeNumber, TStreamEncryptor Encrypt = {});
  bool PacksObjects() const { return FPacking; }
  // When packing: a number after every number of the caller's, for an object it writes later
  // (a stream's length known only once its data is written).
  std::int32_t ReserveNumber() { return FNextFree++; }
  // A non-stream object of generation 0 (not the encryption dictionary, nor a stream's "Length"
  // that an object stream needs): packed when PackSmallObjects was called, else as AddObject.
  void AddPackedObject(std::int32_t ObjNum, std::string_view ObjectData);

  // The cross-reference table, "trailer", the serialised trailer dictionary and the footer. Offset
  // is added to every recorded position and to the "startxref" value. The caller sets "Size".
  // The table holds one subsection per run of written numbers; numbers not written get no line.
  // When packing, or when a position does not fit the classic table, a cross-reference stream
  // (numbered after every other object, its dictionary the trailer's with "Size" to match)
  // takes the table's and the trailer's place.
  void AddTrailer(std::string_view TrailerText, std::int32_t Offset = 0);

  // The same with one subsection for the numbers 0 to Size - 1, in which a number that was not
  // written has a free line: the table a saved document has. Numbers at or above Size are left
  // out, so Size must cover every number written (the caller's "Size" as well). When more than
  // kMaxFreeLines numbers, and more than are written, would get a free line, the table holds
  // the runs of written numbers instead (as AddTrailer), so its size follows the objects.
  void AddWholeTableTrailer(std::string_view TrailerText, std::int32_t Size);
  static constexpr std::int64_t kMaxFreeLines = 1024;

  // Look-ups by number (first write of a number wins); 0 when the number was not written or was
  // packed into an object stream.
  std::int64_t GetObjectPosition(std::int32_t ObjectNumber) const;
  std::int32_t GetObjectLength(std::int32_t ObjectNumber) const;

  std::size_t WrittenCount() const { return FObjectNum.size(); }
  // The highest number written so far (packed objects and object streams included), 0 for none.
  std::int32_t HighestNumber() const { return ByNumber().empty() ? 0 : ByNumber().back().first; }

private:
  void BeginObject(std::int32_t ObjNum, std::int32_t GenNum);
  void EndObject(bool EndsWithLineFeed);
  // The first write of every number above 0, by number: (number, write index) pairs.
  const std::vector<std::pair<std::int32_t, std::size_t>>& ByNumber() const;
  std::optional<std::size_t> IndexOf(std::int32_t ObjectNumber) const;
  void CheckTableLines(const std::vector<std::pair<std::int32_t, std::size_t>>& Lines, std::int64_t Offset) const;
  void AppendInUseLine(std::string& Out, std::size_t Index, std::int64_t Offset) const;
  void AppendRuns(std::string& Out, const std::vector<std::pair<std::int32_t, std::size_t>>& Lines,
                  std::int64_t Offset);
  void WriteFooter(std::string& Out, std::string_view TrailerText, std::int64_t StartXRef);
  bool FitsTable(const std::vector<std::pair<std::int32_t, std::size_t>>& Lines, std::int64_t Offset) const;
  void FlushPacked();
  void WriteXRefStream(std::string_view TrailerText, std::int64_t Offset);

  TPDFWriteSink& FStream;
  std::vector<std::int32_t> FObjectNum;
  std::vector<std::int32_t> FObjectGen;
  std::vector<std::int64_t> FObjectPos;
  std::vector<std::int32_t> FObjectLength;
  // The object stream of each write (0: written whole); a packed object's FObjectPos is its index.
  std::vector<std::int32_t> FObjectStream;
  bool FPacking = false;
  std::int32_t FNextFree = 0;    // the next number of an object stream or the cross-reference stream
  std::int32_t FOpenStream = 0;  // the number of the object stream being filled, 0 when none
  TObjectStreamPacker FPacker;
  TStreamEncryptor FEncrypt;
  // Sorted when first needed after a write (no allocation per object while writing; a linear
  // search per number would be quadratic on files with tens of thousands of objects).
  mutable std::vector<std::pair<std::int32_t, std::size_t>> FByNumber;
  mutable bool FByNumberValid = true;
  std::uint64_t FObjectStart = 0;
};

}  // namespace tovel
