/*
 * Checks the bytes of a TrueType font program with TPDFTrueTypeParser, then has HarfBuzz cut it
 * down to the requested glyph ids or Unicode characters. Glyph 0 is always kept, and the GSUB,
 * GPOS and GDEF layout tables are dropped. Glyph ids stay the same as in the full font. In glyph
 * mode, AddCharactersOfGlyphs also keeps the cmap entries of the chosen glyphs. Any refusal or
 * HarfBuzz failure gives an empty string.
 */
#include "drawing/FontSubset.h"

#include <hb-subset.h>
#include <hb.h>

#include <memory>

#include "drawing/TrueTypeParser.h"

namespace tovel {

namespace {

// Wraps a HarfBuzz destroy function as a unique_ptr deleter, so each handle below is released on
// every return path.
template <class T, void (*Free)(T*)>
struct THbDeleter {
  void operator()(T* p) const { Free(p); }
};
using TBlob = std::unique_ptr<hb_blob_t, THbDeleter<hb_blob_t, hb_blob_destroy>>;
using TFace = std::unique_ptr<hb_face_t, THbDeleter<hb_face_t, hb_face_destroy>>;
using TFont = std::unique_ptr<hb_font_t, THbDeleter<hb_font_t, hb_font_destroy>>;
using TInput = std::unique_ptr<hb_subset_input_t, THbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;
using TSet = std::unique_ptr<hb_set_t, THbDeleter<hb_set_t, hb_set_destroy>>;

// Adds to `unicodes` every character of the face's cmap whose glyph is in `glyphs`.
void AddCharactersOfGlyphs(hb_face_t* face, const hb_set_t* glyphs, hb_set_t* unicodes) {
  TSet all(hb_set_create());
  hb_face_collect_unicodes(face, all.get());
  TFont font(hb_font_create(face));
  hb_codepoint_t u = HB_SET_VALUE_INVALID;
  // Starting from HB_SET_VALUE_INVALID, hb_set_next yields the smallest member first and returns
  // false after the last, so the loop visits each code point of the cmap once.
  while (hb_set_next(all.get(), &u)) {
    hb_codepoint_t g = 0;
    // A code point that maps to glyph 0 (.notdef) is never added, even when glyph 0 is in the set.
    if (hb_font_get_nominal_glyph(font.get(), u, &g) && g != 0 && hb_set_has(glyphs, g))
      hb_set_add(unicodes, u);
  }
}

}  // namespace

std::string SubsetFontProgram(std::string_view program, std::span<const uint32_t> items,
                              bool byGlyph) {
  // Our own bounded reader decides first whether the bytes are a sound
  // TrueType-outline font; the subsetter then works on checked data only.
  TPDFTrueTypeParser parser;
  // A font that parses but has CFF outlines is refused here; the size limit keeps the length
  // within the unsigned value hb_blob_create takes.
  if (!parser.Parse(program) || !parser.HasGlyphOutlines() || parser.FindTable("CFF ") ||
      program.size() > 0x7FFFFFFF)
    return {};

  // In read-only mode with no destroy callback the blob borrows program's bytes without copying,
  // so program must stay alive until the subset is copied out below.
  TBlob blob(hb_blob_create(program.data(), static_cast<unsigned>(program.size()),
                            HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  TFace face(hb_face_create(blob.get(), 0));
  TInput input(hb_subset_input_create_or_fail());
  if (!input) return {};

  hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  // Glyph 0 goes in whatever is asked for, so the subset always has a .notdef glyph.
  hb_set_add(glyphs, 0);
  if (byGlyph) {
    for (uint32_t g : items)
      if (g < parser.NumGlyphs()) hb_set_add(glyphs, g);
    AddCharactersOfGlyphs(face.get(), glyphs, unicodes);
  } else {
    for (uint32_t u : items)
      if (u <= 0x10FFFF) hb_set_add(unicodes, u);
  }
  hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* tag : {"GSUB", "GPOS", "GDEF"}) hb_set_add(drop, hb_tag_from_string(tag, 4));
  // RETAIN_GIDS leaves each kept glyph at its old id (glyph 37 stays 37, dropped glyphs become
  // empty), so codes already written for the full font stay valid.
  hb_subset_input_set_flags(input.get(),
                            HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);

  TFace subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) return {};
  TBlob out(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(out.get(), &length);
  // An empty result is the only failure signal callers get.
  if (!data || length == 0) return {};
  return std::string(data, length);
}

}  // namespace tovel
