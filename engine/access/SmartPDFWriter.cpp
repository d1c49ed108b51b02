/*
 * Writes a PDF file in order into a byte sink and records, for each object written, its number,
 * generation, start position, byte length and enclosing object stream in parallel vectors indexed
 * by write order. A sorted index by number, keeping the first write of each number, is rebuilt
 * from those vectors only when it is needed after a write. That index serves the position and
 * length look-ups and the closing cross-reference section. Packed objects collect in the packer
 * until it is full or a trailer flushes them. The closing section is a classic table when packing
 * is off and every position fits its ten-digit field, and a cross-reference stream otherwise.
 * TFdWriteSink, one sink, batches small writes in a buffer and passes large ones straight to
 * write().
 */
#include "access/SmartPDFWriter.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>

#include "objects/PDFObjects.h"

namespace tovel {

namespace {

// The classic table has 10 digits for a position and 5 for a generation; a value that does not fit
// would shift every following line and corrupt the whole table (a position that does not fit
// takes a cross-reference stream instead).
constexpr std::int64_t kMaxTablePosition = 9'999'999'999LL;
constexpr std::int64_t kMaxTableGeneration = 99'999;

// A 24-byte buffer holds any 64-bit value in decimal, sign included.
void AppendDecimal(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// Left-pads with zeros to width, e.g. 1234 at width 10 gives 0000001234; a value longer than width
// is written whole, so the table limits are checked before these lines are built.
void AppendPadded(std::string& out, std::int64_t value, int width) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  const auto len = static_cast<int>(res.ptr - buf);
  out.append(static_cast<std::size_t>(std::max(0, width - len)), '0');
  out.append(buf, res.ptr);
}

}  // namespace

// Reserving up front keeps the buffer from reallocating as it fills to BufferSize.
TFdWriteSink::TFdWriteSink(int Fd, std::size_t BufferSize) : FFd(Fd), FBufferSize(BufferSize) {
  FBuffer.reserve(FBufferSize);
}

TFdWriteSink::~TFdWriteSink() {
  try {
    Flush();
  } catch (const TPDFWriteError&) {
    // The owner that cares about the result has called Flush() itself.
  }
}

// Position grows by the full size before any byte reaches the file, so it counts buffered bytes
// too. E.g. with a 1 MiB buffer holding 500 KiB, a 600 KiB write flushes the 500 KiB and then
// buffers the new bytes, while a 2 MiB write flushes and goes straight to the descriptor.
void TFdWriteSink::Write(std::string_view bytes) {
  FPosition += bytes.size();
  if (FBuffer.size() + bytes.size() <= FBufferSize) {
    FBuffer.append(bytes);
    return;
  }
  Flush();
  if (bytes.size() >= FBufferSize) {
    // Large stream data goes straight to the file instead of through the buffer.
    while (!bytes.empty()) {
      const ssize_t n = ::write(FFd, bytes.data(), bytes.size());
      // An interrupted call is retried; a zero return is treated as a failure rather than retried.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw TPDFWriteError("write to output failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return;
  }
  FBuffer.append(bytes);
}

void TFdWriteSink::Flush() {
  std::string_view pending = FBuffer;
  while (!pending.empty()) {
    const ssize_t n = ::write(FFd, pending.data(), pending.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The buffer is dropped even on failure, so the destructor's Flush after a thrown error does
      // not try the same bytes again.
      FBuffer.clear();
      throw TPDFWriteError("write to output failed");
    }
    pending.remove_prefix(static_cast<std::size_t>(n));
  }
  FBuffer.clear();
}

void TSmartPDFWriter::New(std::string_view Version) {
  std::string header = "%PDF-";
  header.append(Version);
  header += '\n';
  header += '%';
  header += static_cast<char>(0xE2);
  header += static_cast<char>(0xE3);
  header += static_cast<char>(0xCF);
  header += static_cast<char>(0xD3);
  header += '\n';
  FStream.Write(header);
}

void TSmartPDFWriter::BeginObject(std::int32_t ObjNum, std::int32_t GenNum) {
  // The table records the position before the "N G obj" header, and EndObject measures the length
  // from there.
  FObjectStart = FStream.Position();
  // Any write makes the sorted index stale; ByNumber rebuilds it on its next call.
  FByNumberValid = false;
  // All five vectors grow together, so one write index addresses the same object in each.
  FObjectNum.push_back(ObjNum);
  FObjectGen.push_back(GenNum);
  FObjectPos.push_back(static_cast<std::int64_t>(FObjectStart));
  FObjectLength.push_back(0);
  FObjectStream.push_back(0);
  std::string head;
  AppendDecimal(head, ObjNum);
  head += ' ';
  AppendDecimal(head, GenNum);
  head += " obj\n";
  FStream.Write(head);
}

void TSmartPDFWriter::EndObject(bool EndsWithLineFeed) {
  FStream.Write(EndsWithLineFeed ? std::string_view("endobj\n") : std::string_view("\nendobj\n"));
  const std::uint64_t len = FStream.Position() - FObjectStart;
  // The length runs from the header through the endobj line, capped at INT32_MAX.
  FObjectLength.back() = len > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(len);
}

void TSmartPDFWriter::AddObject(std::int32_t ObjNum, std::int32_t GenNum, std::string_view ObjectData) {
  BeginObject(ObjNum, GenNum);
  FStream.Write(ObjectData);
  // Empty data never ends in a line feed, so EndObject adds one.
  EndObject(!ObjectData.empty() && ObjectData.back() == '\n');
}

void TSmartPDFWriter::AddObjectParts(std::int32_t ObjNum, std::int32_t GenNum,
                                     std::initializer_list<std::string_view> Parts) {
  BeginObject(ObjNum, GenNum);
  bool endsWithLineFeed = false;
  for (std::string_view part : Parts) {
    // Skipping empty parts keeps part.back() valid and leaves the flag from the last non-empty
    // part.
    if (part.empty()) continue;
    FStream.Write(part);
    endsWithLineFeed = part.back() == '\n';
  }
  EndObject(endsWithLineFeed);
}

void TSmartPDFWriter::AddObjectWith(std::int32_t ObjNum, std::int32_t GenNum,
                                    const std::function<bool(TPDFWriteSink&)>& WriteBody) {
  BeginObject(ObjNum, GenNum);
  const std::uint64_t start = FStream.Position();
  const bool endsWithLineFeed = WriteBody(FStream);
  // If the body wrote nothing, its claim is ignored and EndObject adds the line feed.
  EndObject(endsWithLineFeed && FStream.Position() > start);
}

void TSmartPDFWriter::PackSmallObjects(std::int32_t FirstFreeNumber, TStreamEncryptor Encrypt) {
  // This only sets state; AddPackedObject takes the first object stream number when it first needs
  // one.
  FPacking = true;
  FNextFree = FirstFreeNumber;
  FEncrypt = std::move(Encrypt);
}

void TSmartPDFWriter::AddPackedObject(std::int32_t ObjNum, std::string_view ObjectData) {
  // Numbers of 0 or below, and every object while packing is off, are written whole.
  if (!FPacking || ObjNum <= 0) {
    AddObject(ObjNum, 0, ObjectData);
    return;
  }
  // The open object stream takes its number from FNextFree on its first object, so a number is
  // only used by a stream that holds something.
  if (FOpenStream == 0) FOpenStream = FNextFree++;
  FByNumberValid = false;
  FObjectNum.push_back(ObjNum);
  FObjectGen.push_back(0);
  // For a packed object the position slot holds what the packer returns, and the length stays 0.
  FObjectPos.push_back(FPacker.Add(ObjNum, ObjectData));
  FObjectLength.push_back(0);
  FObjectStream.push_back(FOpenStream);
  if (FPacker.Full()) FlushPacked();
}

void TSmartPDFWriter::FlushPacked() {
  if (FPacker.Empty()) return;
  const std::int32_t num = FOpenStream;
  // Cleared before writing, so the next packed object opens a new stream with a new number; the
  // stream itself is recorded as a whole object by AddObject.
  FOpenStream = 0;
  AddObject(num, 0, FPacker.Finish(num, FEncrypt));
}

const std::vector<std::pair<std::int32_t, std::size_t>>& TSmartPDFWriter::ByNumber() const {
  if (FByNumberValid) return FByNumber;
  FByNumber.clear();
  FByNumber.reserve(FObjectNum.size());
  // Numbers of 0 and below stay out of the index.
  for (std::size_t i = 0; i < FObjectNum.size(); ++i)
    if (FObjectNum[i] > 0) FByNumber.emplace_back(FObjectNum[i], i);
  // Stable by number, so the first write of a number comes first; later writes of it go.
  std::stable_sort(FByNumber.begin(), FByNumber.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // E.g. writes of 5, 3, 5 give (5,0), (3,1), (5,2); the stable sort yields (3,1), (5,0), (5,2)
  // and unique keeps (3,1), (5,0).
  FByNumber.erase(
      std::unique(FByNumber.begin(), FByNumber.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
      FByNumber.end());
  FByNumberValid = true;
  return FByNumber;
}

std::optional<std::size_t> TSmartPDFWriter::IndexOf(std::int32_t ObjectNumber) const {
  const auto& byNumber = ByNumber();
  auto it = std::lower_bound(byNumber.begin(), byNumber.end(), ObjectNumber,
                             [](const auto& a, std::int32_t n) { return a.first < n; });
  // lower_bound lands on the first pair not below the number; a different number there means the
  // number was never written.
  if (it == byNumber.end() || it->first != ObjectNumber) return std::nullopt;
  return it->second;
}

// Every line is checked before the first byte of the table is written, so a value that does not
// fit never leaves a half-written table behind.
void TSmartPDFWriter::CheckTableLines(const std::vector<std::pair<std::int32_t, std::size_t>>& Lines,
                                      std::int64_t Offset) const {
  for (const auto& [num, i] : Lines) {
    // A negative Offset could push a position below zero, which the padded field cannot hold.
    if (FObjectPos[i] + Offset < 0) throw TPDFWriteError("object position does not fit the cross-reference table");
    if (FObjectGen[i] < 0 || FObjectGen[i] > kMaxTableGeneration)
      throw TPDFWriteError("object generation does not fit the cross-reference table");
  }
}

bool TSmartPDFWriter::FitsTable(const std::vector<std::pair<std::int32_t, std::size_t>>& Lines,
                                std::int64_t Offset) const {
  // A classic table has no entry type for an object inside an object stream, so packing always
  // takes a stream.
  if (FPacking) return false;
  // The current end position plus Offset must fit as well, not only each recorded object start.
  if (static_cast<std::int64_t>(FStream.Position()) + Offset > kMaxTablePosition) return false;
  return std::all_of(Lines.begin(), Lines.end(),
                     [&](const auto& line) { return FObjectPos[line.second] + Offset <= kMaxTablePosition; });
}

void TSmartPDFWriter::WriteXRefStream(std::string_view TrailerText, std::int64_t Offset) {
  // Pending packed objects are written first so that their object stream gets a row.
  FlushPacked();
  const auto& lines = ByNumber();
  CheckTableLines(lines, Offset);
  TPDFStructure table;
  std::int64_t size = 0;
  if (const TPDFDictionary* trailer = ToDictionary(table.Decode(TrailerText))) size = trailer->IntValue("Size", 0);
  // The stream's own number comes after every number written and every number the caller counted.
  std::int32_t self = FPacking ? FNextFree : 1;
  if (!lines.empty()) self = std::max(self, lines.back().first + 1);
  // E.g. not packing, highest number written 40, trailer Size 45: self starts at 1, becomes 41,
  // then 45, and the stream's Size is 46. The INT32_MAX bound keeps self + 1 from overflowing.
  if (size > self && size < INT32_MAX) self = static_cast<std::int32_t>(size);
  // AddObject writes the stream next, so its own offset is the current end.
  const std::int64_t selfPos = static_cast<std::int64_t>(FStream.Position()) + Offset;
  std::vector<TXRefStreamRow> rows;
  rows.reserve(lines.size() + 2);
  rows.push_back({0, 0, 0, 65535});
  for (const auto& [num, i] : lines) {
    // Packed objects get type 2 rows holding the object stream number and their index in it;
    // Offset applies only to type 1 rows.
    if (FObjectStream[i] != 0)
      rows.push_back({num, 2, static_cast<std::uint64_t>(FObjectStream[i]), static_cast<std::uint32_t>(FObjectPos[i])});
    else
      rows.push_back(
          {num, 1, static_cast<std::uint64_t>(FObjectPos[i] + Offset), static_cast<std::uint32_t>(FObjectGen[i])});
  }
  rows.push_back({self, 1, static_cast<std::uint64_t>(selfPos), 0});
  // All rows are built before this call, which marks the index that lines refers to as stale.
  AddObject(self, 0, XRefStreamText(TrailerText, rows, self + 1));
  std::string out = "startxref\n";
  AppendDecimal(out, selfPos);
  out += "\n%%EOF\n";
  FStream.Write(out);
}

void TSmartPDFWriter::AppendInUseLine(std::string& Out, std::size_t Index, std::int64_t Offset) const {
  // Ten-digit position, five-digit generation and " n \n" make 20 bytes per entry.
  AppendPadded(Out, FObjectPos[Index] + Offset, 10);
  Out += ' ';
  AppendPadded(Out, FObjectGen[Index], 5);
  Out += " n \n";
}

void TSmartPDFWriter::WriteFooter(std::string& Out, std::string_view TrailerText, std::int64_t StartXRef) {
  Out += "trailer\n";
  Out.append(TrailerText);
  // startxref must start its own line even when the trailer text lacks a final line feed.
  if (TrailerText.empty() || TrailerText.back() != '\n') Out += '\n';
  Out += "startxref\n";
  AppendDecimal(Out, StartXRef);
  Out += "\n%%EOF\n";
  FStream.Write(Out);
}

void TSmartPDFWriter::AddTrailer(std::string_view TrailerText, std::int32_t Offset) {
  // startxref must point where the "xref" keyword is about to go, so it is taken before anything
  // is written.
  const std::int64_t startXRef = static_cast<std::int64_t>(FStream.Position()) + Offset;
  const auto& lines = ByNumber();
  if (!FitsTable(lines, Offset)) {
    WriteXRefStream(TrailerText, Offset);
    return;
  }
  // Fit was checked above; this throws on a negative position or an out-of-range generation before
  // any byte of the table is written.
  CheckTableLines(lines, Offset);
  std::string out = "xref\n";
  AppendRuns(out, lines, Offset);
  WriteFooter(out, TrailerText, startXRef);
}

// Runs of consecutive written numbers; number 0 (the free-list head) opens the first run, and
// numbers that were not written (gaps) get no line at all.
void TSmartPDFWriter::AppendRuns(std::string& out, const std::vector<std::pair<std::int32_t, std::size_t>>& lines,
                                 std::int64_t Offset) {
  std::size_t k = 0;
  std::int32_t first = 0;
  while (true) {
    std::size_t end = k;
    // expect is the number that would extend the run; the head run expects 1 because 0 is the free
    // line, and other runs already hold lines[k].
    std::int32_t expect = first == 0 ? 1 : first;
    if (first != 0) {
      ++end;
      ++expect;
    }
    while (end < lines.size() && lines[end].first == expect) {
      ++end;
      ++expect;
    }
    // E.g. numbers 1, 2, 3, 7, 8 give "0 4" (free head plus 1 to 3) and "7 2"; numbers 5 and 6
    // alone give "0 1" and "5 2"; none gives just "0 1".
    const std::int64_t count = static_cast<std::int64_t>(end - k) + (first == 0 ? 1 : 0);
    AppendDecimal(out, first);
    out += ' ';
    AppendDecimal(out, count);
    out += '\n';
    if (first == 0) out += "0000000000 65535 f \n";
    for (std::size_t j = k; j < end; ++j) AppendInUseLine(out, lines[j].second, Offset);
    k = end;
    if (k >= lines.size()) break;
    first = lines[k].first;
    // The text goes to the sink every 1 MiB so a large table is not held whole in memory.
    if (out.size() >= (1u << 20)) {
      FStream.Write(out);
      out.clear();
    }
  }
}

void TSmartPDFWriter::AddWholeTableTrailer(std::string_view TrailerText, std::int32_t Size) {
  // The position is taken before writing; this method takes no Offset.
  const std::int64_t startXRef = static_cast<std::int64_t>(FStream.Position());
  const auto& written = ByNumber();
  // Numbers at or above Size have no place in the table.
  const auto lines = std::vector<std::pair<std::int32_t, std::size_t>>(
      written.begin(), std::lower_bound(written.begin(), written.end(), std::max(Size, 1),
                                        [](const auto& a, std::int32_t n) { return a.first < n; }));
  // Fit is judged on every written number, including those at or above Size that lines leaves out.
  if (!FitsTable(written, 0)) {
    WriteXRefStream(TrailerText, 0);
    return;
  }
  CheckTableLines(lines, 0);

  std::string out = "xref\n";
  // A document whose numbers are mostly unused (a damaged file that named an object in the
  // millions) would get a free line for every gap: megabytes of table for a few objects. Its
  // table lists the runs of written numbers instead; readers take unlisted numbers as free.
  const std::int64_t gaps = static_cast<std::int64_t>(std::max(Size, 1)) - 1 - static_cast<std::int64_t>(lines.size());
  // E.g. Size 2,000,001 with 10 numbers written gives 1,999,990 gaps, more than 1024 and more than
  // 10, so runs are written.
  if (gaps > kMaxFreeLines && gaps > static_cast<std::int64_t>(lines.size())) {
    AppendRuns(out, lines, 0);
    WriteFooter(out, TrailerText, startXRef);
    return;
  }
  out += "0 ";
  // A Size below 1 still gives a one-entry subsection with only the free head.
  AppendDecimal(out, std::max(Size, 1));
  out += "\n0000000000 65535 f \n";
  std::size_t next = 0;
  // E.g. Size 5 with 1 and 3 written gives in-use, free, in-use, free for 1 to 4; lines is sorted,
  // so next walks it once.
  for (std::int32_t num = 1; num < Size; ++num) {
    if (next < lines.size() && lines[next].first == num)
      AppendInUseLine(out, lines[next++].second, 0);
    else
      out += "0000000000 00000 f \n";
    if (out.size() >= (1u << 20)) {
      FStream.Write(out);
      out.clear();
    }
  }
  WriteFooter(out, TrailerText, startXRef);
}

std::int64_t TSmartPDFWriter::GetObjectPosition(std::int32_t ObjectNumber) const {
  const std::optional<std::size_t> i = IndexOf(ObjectNumber);
  // A packed object's FObjectPos is an index in its object stream, not a file position, so it
  // reads as 0.
  return i && FObjectStream[*i] == 0 ? FObjectPos[*i] : 0;
}

std::int32_t TSmartPDFWriter::GetObjectLength(std::int32_t ObjectNumber) const {
  const std::optional<std::size_t> i = IndexOf(ObjectNumber);
  // Packed objects were recorded with length 0, so they also give 0.
  return i ? FObjectLength[*i] : 0;
}

}  // namespace tovel
