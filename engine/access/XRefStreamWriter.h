// The pieces of a compressed output: object streams that hold small objects, and the
// cross-reference stream that takes the classic table's place.
//
// Both are built as the text of one stream object that TSmartPDFWriter then writes like any other;
// neither keeps more than one object stream's worth of objects.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovel {

// Encrypts the data of the stream numbered Num (the output's protection); null for none.
using TStreamEncryptor = std::function<std::string(std::string_view Data, std::int32_t Num, std::int32_t Gen)>;

// Collects objects of generation 0 for one object stream: their numbers and texts.
class TObjectStreamPacker {
public:
  // An object stream is closed at this many objects or bytes, so a reader that opens one to
  // reach a single object decodes little, and the packer holds little.
  static constexpr std::size_t kMaxObjects = 200;
  static constexpr std::size_t kMaxBytes = 256 << 10;

  // Adds an object; its index in the stream.
  std::int32_t Add(std::int32_t Num, std::string_view Text);
  bool Empty() const { return FNums.empty(); }
  bool Full() const { return FNums.size() >= kMaxObjects || FBody.size() >= kMaxBytes; }
  // The stream object's text ("<< /Type /ObjStm ... >>", its deflated and, with Encrypt,
  // encrypted data) for the number Num; empties the packer.
  std::string Finish(std::int32_t Num, const TStreamEncryptor& Encrypt);

private:
  std::vector<std::pair<std::int32_t, std::size_t>> FNums;  // number, offset in FBody
  std::string FBody;
};

// One row of a cross-reference stream: type 0 (free: next free number, generation), 1 (in use:
// position, generation) or 2 (in an object stream: its number, the index there).
struct TXRefStreamRow {
  std::int32_t Num = 0;
  std::uint8_t Type = 1;
  std::uint64_t Field2 = 0;
  std::uint32_t Field3 = 0;
};

// The text of a cross-reference stream object for Rows (sorted by number, unique): the trailer
// dictionary TrailerText (without "Prev" and "XRefStm") with "Type", "Size", "W", "Index" (the
// runs of listed numbers; numbers not listed are free) and its deflated data. Never encrypted.
std::string XRefStreamText(std::string_view TrailerText, std::span<const TXRefStreamRow> Rows, std::int32_t Size);

}  // namespace tovel
