// Generated tables behind StandardFonts, Encodings and CodePages (see scripts/gen/gen_fontdata.py).
// Internal to tovel_fontdata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fonts/StandardFonts.h"

namespace tovel::fontdata {

// Widths over codes 24..255 (text fonts) and 32..254 (Symbol, ZapfDingbats).
extern const uint16_t kCourierWidths[232], kCourierBoldWidths[232], kCourierBoldObliqueWidths[232],
    kCourierObliqueWidths[232], kHelveticaWidths[232], kHelveticaBoldWidths[232], kHelveticaBoldObliqueWidths[232],
    kHelveticaObliqueWidths[232], kTimesRomanWidths[232], kTimesBoldWidths[232], kTimesItalicWidths[232],
    kTimesBoldItalicWidths[232];
extern const uint16_t kSymbolWidths[223], kZapfDingbatsWidths[223];
extern const TCodeMapping kSymbolEncoding[189];

// Code -> Unicode over the standard Latin character set; 0 where no glyph stands.
extern const char16_t kWinAnsiUnicodes[256], kMacRomanUnicodes[256];

struct TGlyphListEntry {
  std::string_view Name;
  char16_t Unicode;
};
// The Adobe Glyph List's single-character names, sorted by name (byte order).
extern const TGlyphListEntry kGlyphList[];
extern const std::size_t kGlyphListSize;

struct TCodePageTable {
  int CodePage;
  char16_t Unicodes[256];  // 0 for a byte without a character
  std::string_view Differences;
};
extern const TCodePageTable kCodePageTables[13];

}  // namespace tovel::fontdata
