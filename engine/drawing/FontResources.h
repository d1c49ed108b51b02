#pragma once
// Making font resources in a document: the fourteen standard fonts and installed TrueType fonts,
// simple (one byte per character) or as CID-keyed subsets (two bytes per character).
#include <memory>
#include <string>
#include <string_view>

#include "drawing/Font.h"

namespace tovel {

class TDrawingState;
struct TSimpleEncoding;

// Standard font 0..13 (Courier ... ZapfDingbats); nullptr for any other id.
std::unique_ptr<TPDFFont> NewStandardFont(TDrawingState& State, int Id);

// Replaces the font's encoding map by a one-byte encoding: every code that has a character maps
// that character to the code, lowest code first.
void SetSimpleEncoding(TPDFFont& Font, const TSimpleEncoding& Encoding);

// An installed TrueType font asked for as "Family [Bold] {1252}": referenced by name (Embed 0),
// embedded whole (1, refused when the font forbids embedding) or embedded anyway (2). nullptr
// when no TrueType face can be found or embedding is refused.
std::unique_ptr<TPDFFont> NewTrueTypeFont(TDrawingState& State, std::string_view Request, int Embed);

// A CID-keyed subset of an installed TrueType font holding SubsetChars (Options 0, 2, 4) or the
// glyphs whose ids are the units of SubsetChars (1, 3, 5); 2 to 5 may grow later, 4 and 5 grow by
// themselves with every text drawn. nullptr when the font cannot be found or subset.
std::unique_ptr<TPDFFont> NewSubsettedTrueTypeFont(TDrawingState& State, std::string_view Request,
                                                   std::u16string_view SubsetChars, int Options);

}  // namespace tovel
