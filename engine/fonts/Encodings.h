// Simple-font encodings: the base encodings over the standard Latin character set, glyph names to
// Unicode, and Differences arrays. Tables and pure functions only; nothing here throws.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovel {

enum class TBaseEncoding : uint8_t { WinAnsi, MacRoman };

// Unicode value of each code in the base encoding, over the 229 named glyphs of the standard Latin
// character set; 0 where no glyph stands. WinAnsi leaves 127 129 141 143 144 157 160 173 empty
// (160 and 173 would only repeat space and hyphen).
const std::array<char16_t, 256>& BaseEncodingUnicodes(TBaseEncoding base);

// Glyph name -> Unicode: the Adobe Glyph List (names of single BMP characters), "uniXXXX",
// "uXXXX" to "uXXXXXX" (BMP values only), and "C" followed only by decimal digits for that number
// (up to 0xFFFF). Anything else, surrogates included, gives 0.
char16_t GlyphNameToUnicode(std::string_view name);

// A Differences array as PDF text ("[ 128 /Euro 142 /Zcaron ]"): (code, glyph name) in order, names
// with their #xx escapes decoded. An integer sets the current code, a name takes it and advances it.
// Tolerant: other tokens are skipped, a name without a valid current code (before the first integer,
// after a real number or past 255) is dropped, and codes outside 0..255 are ignored.
std::vector<std::pair<uint8_t, std::string>> ParseDifferences(std::string_view differences);

// The code table of a simple font: the base encoding, then the differences applied in order (each
// name puts its Unicode value at its code, 0 for an unknown name, which clears the base's glyph).
// FirstCode/LastCode are the lowest and highest codes carrying a character (-1 when none).
struct TSimpleEncoding {
  std::array<char16_t, 256> Unicode{};
  int FirstCode = -1;
  int LastCode = -1;
};
TSimpleEncoding BuildSimpleEncoding(TBaseEncoding base, std::string_view differences = {});

}  // namespace tovel
