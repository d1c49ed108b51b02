/*
 * Builds two kinds of stream objects as text: object streams that pack small objects, and
 * cross-reference streams. TObjectStreamPacker collects object texts through Add with their
 * offsets in one body; Finish prepends the "number offset" pairs, deflates, optionally encrypts,
 * and empties the packer for the next stream. XRefStreamText keeps the trailer's other keys, sizes
 * its fields to the widest values, and groups consecutive numbers into Index runs.
 */
#include "access/XRefStreamWriter.h"

#include <algorithm>
#include <charconv>

#include "objects/PDFFilters.h"
#include "objects/PDFObjects.h"

namespace tovel {

namespace {

void AppendDecimal(std::string& out, std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// Bytes needed for value, between 1 and 8: 0 gives 1, 0x1234 gives 2.
int BytesFor(std::uint64_t value) {
  int n = 1;
  while (n < 8 && (value >> (8 * n)) != 0) ++n;
  return n;
}

void AppendBigEndian(std::string& out, std::uint64_t value, int width) {
  // Most significant byte first: 0x1234 at width 3 gives 00 12 34.
  for (int k = width - 1; k >= 0; --k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// The dictionary text without its closing ">>", so entries can follow it.
std::string OpenDictionary(std::string_view text) {
  std::string s(text);
  const std::size_t close = s.rfind(">>");
  // Text without ">>" is kept whole.
  s.erase(close == std::string::npos ? s.size() : close);
  if (s.empty()) s = "<<";
  // A separator keeps the next key from joining the last token.
  if (s.back() != '\n' && s.back() != ' ') s += '\n';
  return s;
}

}  // namespace

std::int32_t TObjectStreamPacker::Add(std::int32_t Num, std::string_view Text) {
  // The offset counts from the body's start, which is where /First points.
  FNums.emplace_back(Num, FBody.size());
  FBody.append(Text);
  // Objects are separated by white space so that a number ending one and a number starting the
  // next do not run together.
  FBody += '\n';
  return static_cast<std::int32_t>(FNums.size() - 1);
}

std::string TObjectStreamPacker::Finish(std::int32_t Num, const TStreamEncryptor& Encrypt) {
  std::string head;
  for (const auto& [num, offset] : FNums) {
    AppendDecimal(head, static_cast<std::uint64_t>(num));
    head += ' ';
    AppendDecimal(head, offset);
    head += ' ';
  }
  // The last pair's trailing space becomes the header's closing newline.
  head.back() = '\n';
  std::string data = FlateEncode(head + FBody);
  // Generation 0, the only generation the packer holds.
  if (Encrypt) data = Encrypt(data, Num, 0);
  std::string text = "<< /Type /ObjStm /N ";
  AppendDecimal(text, FNums.size());
  text += " /First ";
  AppendDecimal(text, head.size());
  text += " /Filter /FlateDecode /Length ";
  AppendDecimal(text, data.size());
  text += " >>\nstream\n";
  text += data;
  text += "\nendstream";
  FNums.clear();
  FBody.clear();
  return text;
}

std::string XRefStreamText(std::string_view TrailerText, std::span<const TXRefStreamRow> Rows, std::int32_t Size) {
  TPDFStructure table;
  std::string dictText;
  if (TPDFDictionary* trailer = ToDictionary(table.Decode(TrailerText))) {
    // The chain links and the old stream layout must not carry over; Type, Size, W, Index, Filter
    // and Length are written afresh below.
    for (const char* key : {"Prev", "XRefStm", "Size", "Type", "W", "Index", "Filter", "DecodeParms", "Length"})
      trailer->DeleteEntryByKeyName(key);
    dictText = trailer->Output();
  } else {
    dictText = "<< >>";
  }
  std::uint64_t widest = 0;
  std::uint32_t widestThird = 0;
  for (const TXRefStreamRow& r : Rows) {
    widest = std::max(widest, r.Field2);
    widestThird = std::max(widestThird, r.Field3);
  }
  const int w2 = BytesFor(widest);
  // The type field is always one byte; a widest offset of 70000 makes w2 3.
  const int w3 = BytesFor(widestThird);
  std::string data;
  std::string index;
  for (std::size_t k = 0; k < Rows.size();) {
    std::size_t end = k + 1;
    while (end < Rows.size() && Rows[end].Num == Rows[end - 1].Num + 1) ++end;
    AppendDecimal(index, static_cast<std::uint64_t>(Rows[k].Num));
    index += ' ';
    AppendDecimal(index, end - k);
    index += ' ';
    for (; k < end; ++k) {
      data += static_cast<char>(Rows[k].Type);
      AppendBigEndian(data, Rows[k].Field2, w2);
      AppendBigEndian(data, Rows[k].Field3, w3);
    }
  }
  data = FlateEncode(data);
  std::string text = OpenDictionary(dictText);
  text += "/Type /XRef\n/Size ";
  AppendDecimal(text, static_cast<std::uint64_t>(Size));
  text += "\n/W [ 1 ";
  AppendDecimal(text, static_cast<std::uint64_t>(w2));
  text += ' ';
  AppendDecimal(text, static_cast<std::uint64_t>(w3));
  text += " ]\n/Index [ ";
  text += index;
  text += "]\n/Filter /FlateDecode\n/Length ";
  AppendDecimal(text, data.size());
  text += "\n>>\nstream\n";
  text += data;
  text += "\nendstream";
  return text;
}

}  // namespace tovel
