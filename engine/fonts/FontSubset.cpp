#include "fonts/FontSubset.h"

#include <hb-subset.h>
#include <hb.h>

#include <memory>
#include <utility>
#include <vector>

#include "fonts/TrueTypeParser.h"

namespace tovel {

namespace {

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
  while (hb_set_next(all.get(), &u)) {
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(font.get(), u, &g) && g != 0 && hb_set_has(glyphs, g)) hb_set_add(unicodes, u);
  }
}

// A cmap table with one (3,1) format 4 subtable for the pairs (code, glyph),
// sorted by code; runs of consecutive codes and glyphs share a segment.
// Empty when the subtable would not fit its 16-bit length.
std::string UnicodeCmap(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  std::vector<std::pair<uint16_t, uint16_t>> segments;  // start, end; delta follows from pairs
  std::vector<uint16_t> deltas;
  for (const auto& [code, glyph] : pairs) {
    const uint16_t delta = static_cast<uint16_t>(glyph - code);
    if (!segments.empty() && segments.back().second + 1u == code && deltas.back() == delta) {
      segments.back().second = static_cast<uint16_t>(code);
    } else {
      segments.emplace_back(static_cast<uint16_t>(code), static_cast<uint16_t>(code));
      deltas.push_back(delta);
    }
  }
  segments.emplace_back(0xFFFF, 0xFFFF);
  deltas.push_back(1);
  const size_t n = segments.size();
  const size_t length = 16 + n * 8;
  if (length > 0xFFFF) return {};
  std::string out;
  auto put16 = [&out](size_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
  };
  put16(0), put16(1), put16(3), put16(1), put16(0), put16(12);  // header, one record at 12
  unsigned selector = 0;
  while ((2u << selector) <= n) ++selector;
  put16(4), put16(length), put16(0), put16(n * 2), put16(2u << selector), put16(selector),
      put16(n * 2 - (2u << selector));
  for (const auto& s : segments) put16(s.second);
  put16(0);
  for (const auto& s : segments) put16(s.first);
  for (uint16_t d : deltas) put16(d);
  for (size_t i = 0; i < n; ++i) put16(0);
  return out;
}

// hb-subset writes Unicode cmaps only from Unicode source tables; a font
// with only a symbol (3,0) cmap comes out with none. The PDF side maps codes
// to glyphs through (3,1), so such a subset gets one made of the kept
// characters and their glyph ids in the whole font.
std::string WithUnicodeCmap(const std::string& subset, hb_face_t* whole, const hb_set_t* unicodes) {
  TPDFTrueTypeParser parsed;
  if (!parsed.Parse(subset)) return {};
  if (parsed.FindCmap(3, 1) >= 0) return subset;
  TFont font(hb_font_create(whole));
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  hb_codepoint_t u = HB_SET_VALUE_INVALID;
  while (hb_set_next(unicodes, &u) && u <= 0xFFFE) {
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(font.get(), u, &g) && g != 0) pairs.emplace_back(u, g);
  }
  if (pairs.empty()) return subset;
  std::string cmap = UnicodeCmap(pairs);
  if (cmap.empty()) return subset;
  std::vector<std::pair<std::string, std::string>> tables;
  for (const auto& t : parsed.Tables())
    if (t.Tag != "cmap") tables.emplace_back(t.Tag, subset.substr(t.Offset, t.Length));
  tables.emplace_back("cmap", std::move(cmap));
  return AssembleFont(parsed.Version(), std::move(tables));
}

}  // namespace

std::string SubsetFontProgram(std::string_view program, std::span<const uint32_t> items, bool byGlyph) {
  // Our own bounded reader decides first whether the bytes are a sound
  // TrueType-outline font; the subsetter then works on checked data only.
  TPDFTrueTypeParser parser;
  if (!parser.Parse(program) || !parser.HasGlyphOutlines() || parser.FindTable("CFF ") || program.size() > 0x7FFFFFFF)
    return {};

  TBlob blob(
      hb_blob_create(program.data(), static_cast<unsigned>(program.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  TFace face(hb_face_create(blob.get(), 0));
  TInput input(hb_subset_input_create_or_fail());
  if (!input) return {};

  hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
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
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);

  TFace subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) return {};
  TBlob out(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(out.get(), &length);
  if (!data || length == 0) return {};
  return WithUnicodeCmap(std::string(data, length), face.get(), unicodes);
}

}  // namespace tovel
