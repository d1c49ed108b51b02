/*
 * Holds the metrics of the fourteen standard fonts in one constant table indexed by font id and
 * answers lookups on it. The widths and the Symbol encoding come from the fontdata tables, and the
 * lookups here only bound-check and index into them.
 */
#include "fonts/StandardFonts.h"

#include "fonts/FontDataTables.h"

namespace tovel {

namespace {

using namespace fontdata;

// Boxes, ascent and descent are the fonts' published values; widths come from the generated tables.
const TStandardFontInfo kStandardFonts[kStandardFontCount] = {
    {"Courier", true, -28, -250, 628, 805, 833, -300, 24, 255, kCourierWidths},
    {"Courier-Bold", true, -113, -250, 749, 801, 833, -300, 24, 255, kCourierBoldWidths},
    {"Courier-BoldOblique", true, -56, -250, 868, 801, 833, -300, 24, 255, kCourierBoldObliqueWidths},
    {"Courier-Oblique", true, -28, -250, 742, 805, 833, -300, 24, 255, kCourierObliqueWidths},
    {"Helvetica", true, -166, -225, 1000, 931, 905, -212, 24, 255, kHelveticaWidths},
    {"Helvetica-Bold", true, -170, -228, 1003, 962, 905, -212, 24, 255, kHelveticaBoldWidths},
    {"Helvetica-BoldOblique", true, -174, -228, 1114, 962, 905, -212, 24, 255, kHelveticaBoldObliqueWidths},
    {"Helvetica-Oblique", true, -170, -225, 1116, 931, 905, -212, 24, 255, kHelveticaObliqueWidths},
    {"Times-Roman", true, -168, -218, 1000, 898, 891, -216, 24, 255, kTimesRomanWidths},
    {"Times-Bold", true, -168, -218, 1000, 935, 891, -216, 24, 255, kTimesBoldWidths},
    {"Times-Italic", true, -169, -217, 1010, 883, 891, -216, 24, 255, kTimesItalicWidths},
    {"Times-BoldItalic", true, -200, -218, 996, 921, 891, -216, 24, 255, kTimesBoldItalicWidths},
    {"Symbol", false, -180, -293, 1090, 1010, 1005, -220, 32, 254, kSymbolWidths},
    {"ZapfDingbats", false, -180, -293, 1090, 1010, 1005, -220, 32, 254, kZapfDingbatsWidths},
};

}  // namespace

// The id is the row of kStandardFonts, so the rows must stay in the id order listed in the header.
const TStandardFontInfo* StandardFont(int id) {
  if (id < 0 || id >= kStandardFontCount) return nullptr;
  return &kStandardFonts[id];
}

int StandardFontWidth(const TStandardFontInfo& font, int code) {
  if (code < font.FirstChar || code > font.LastChar) return 0;
  // Example: in Helvetica, code 65 reads index 65 - 24 = 41 of its widths.
  std::size_t index = static_cast<std::size_t>(code - font.FirstChar);
  // The size check also covers a widths table shorter than LastChar - FirstChar + 1, which then
  // gives 0 for the codes it lacks.
  return index < font.Widths.size() ? font.Widths[index] : 0;
}

// A view of a static table, valid for the whole run of the program.
std::span<const TCodeMapping> SymbolEncoding() { return kSymbolEncoding; }

}  // namespace tovel
