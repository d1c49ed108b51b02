// The fourteen standard fonts: names, metrics and widths, and the Symbol font's encoding.
// Tables only, no PDF objects. Lookups never throw: an unknown id gives nullptr.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tovel {

// One standard font as a PDF font of that name is drawn with. Widths cover FirstChar..LastChar.
struct TStandardFontInfo {
  std::string_view BaseFont;  // "Helvetica-Bold"
  bool WinAnsi;               // the twelve text fonts; false for Symbol and ZapfDingbats
  int16_t BoxLeft, BoxBottom, BoxRight, BoxTop, Ascent, Descent;  // 1/1000 em
  uint8_t FirstChar, LastChar;       // 24..255 (text fonts), 32..254 (Symbol, ZapfDingbats)
  std::span<const uint16_t> Widths;  // LastChar - FirstChar + 1 widths, 1/1000 em
};

inline constexpr int kStandardFontCount = 14;

// Ids 0..13: Courier, Courier-Bold, Courier-BoldOblique, Courier-Oblique, Helvetica, Helvetica-Bold,
// Helvetica-BoldOblique, Helvetica-Oblique, Times-Roman, Times-Bold, Times-Italic, Times-BoldItalic,
// Symbol, ZapfDingbats. Any other id gives nullptr.
const TStandardFontInfo* StandardFont(int id);

// Width of one code in a standard font, 1/1000 em; 0 outside FirstChar..LastChar.
int StandardFontWidth(const TStandardFontInfo& font, int code);

struct TCodeMapping {
  char16_t Unicode;
  uint8_t Code;
};

// The Symbol font's named glyphs (189, the apple logo left out): Unicode -> code in the font's
// built-in encoding, sorted by Unicode. Delta, Omega and mu stand for the Greek letters.
std::span<const TCodeMapping> SymbolEncoding();

}  // namespace tovel
