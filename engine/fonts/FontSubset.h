// Subsetting TrueType font programs for embedding.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovel {

// A subset of a TrueType-outline font program that keeps glyph ids unchanged
// and carries a Microsoft Unicode (3,1) cmap of the kept characters, so that a
// CID font can map codes to the same glyph ids as in the whole font.
// byGlyph=false: `items` are Unicode characters (those the font lacks are
// ignored); byGlyph=true: `items` are glyph ids (ids past the font's glyph
// count are ignored) and the cmap holds the characters of the font's own cmap
// that map to those glyphs. Glyph 0 is always kept, with its outline. Layout
// tables (GSUB, GPOS, GDEF) are dropped: a PDF viewer draws glyphs by id.
// Empty on failure: not a TrueType-outline font, a font the parser refuses,
// or the subsetter failing.
std::string SubsetFontProgram(std::string_view program, std::span<const uint32_t> items, bool byGlyph);

}  // namespace tovel
