// TrueType fuzz target: any bytes go through the sfnt parser (directory only
// and whole), collection face extraction and subsetting without a crash, a
// hang or a huge allocation; what the parser accepts is consistent with the
// input, and a face extracted from a collection has a sound directory and
// stays within the size of the collection.
//
// Seeds are not committed: they are made from the installed fonts
// (fonts-liberation2, fonts-dejavu-core, fonts-wqy-microhei) when the
// variable TOVEL_TRUETYPE_SEEDS names a folder; small subsets keep each run
// fast, and two of them joined into a collection seed the extraction path:
//   mkdir -p build-fuzz/corpus-scratch/truetype_fuzz
//   TOVEL_TRUETYPE_SEEDS=build-fuzz/corpus-scratch/truetype_fuzz \
//     build-fuzz/fuzz/truetype_fuzz -runs=0 build-fuzz/corpus-scratch/truetype_fuzz
// then run scripts/fuzz-smoke.sh with the filter "truetype".
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fonts/FontSubset.h"
#include "fonts/InstalledFont.h"
#include "fonts/TrueTypeParser.h"

using namespace tovel;

namespace {

uint32_t Get32(const std::string& s, size_t p) {
  return (uint32_t(uint8_t(s[p])) << 24) | (uint32_t(uint8_t(s[p + 1])) << 16) | (uint32_t(uint8_t(s[p + 2])) << 8) |
         uint8_t(s[p + 3]);
}
void Set32(std::string& s, size_t p, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) s[p + i] = char(v >> (24 - 8 * i));
}

// Two standalone fonts joined into a collection, their table offsets rebased.
std::string Collection(const std::string& a, const std::string& b) {
  std::string ttc = "ttcf";
  ttc.append("\0\1\0\0\0\0\0\2", 8);
  ttc.append(8, '\0');
  Set32(ttc, 12, uint32_t(ttc.size()));
  Set32(ttc, 16, uint32_t(ttc.size() + a.size()));
  for (const std::string* font : {&a, &b}) {
    std::string f = *font;
    const size_t base = ttc.size();
    const size_t tables = static_cast<size_t>(uint8_t(f[4]) << 8 | uint8_t(f[5]));
    for (size_t i = 0; i < tables && 12 + i * 16 + 16 <= f.size(); ++i)
      Set32(f, 12 + i * 16 + 8, Get32(f, 12 + i * 16 + 8) + uint32_t(base));
    ttc += f;
  }
  return ttc;
}

void WriteSeeds(const std::string& folder) {
  struct TSeed {
    TFontQuery Query;
    std::vector<uint32_t> Items;
    bool ByGlyph;
  };
  const TSeed seeds[] = {
      {{"Liberation Sans"}, {'A', 'B'}, false},           {{"Liberation Mono", false, true}, {'x'}, false},
      {{"DejaVu Sans", true}, {'A', 'V', 0x20AC}, false}, {{"DejaVu Sans"}, {3, 36}, true},
      {{"SimSun", false, false, 134}, {0x4E2D}, false},
  };
  std::vector<std::string> made;
  for (const TSeed& s : seeds) {
    auto font = TInstalledFont::Resolve(s.Query);
    if (!font) continue;
    std::string subset = SubsetFontProgram(font->Program(), s.Items, s.ByGlyph);
    if (subset.empty()) continue;
    made.push_back(subset);
    std::ofstream(folder + "/seed" + std::to_string(made.size()) + ".ttf", std::ios::binary) << subset;
  }
  if (made.size() >= 2)
    std::ofstream(folder + "/seed-collection.ttc", std::ios::binary) << Collection(made[0], made[1]);
}

// Checks on what the parser accepted; a violation aborts.
void CheckParsed(const TPDFTrueTypeParser& p, size_t size) {
  for (const auto& t : p.Tables())
    if (uint64_t(t.Offset) + t.Length > size || t.Tag.size() != 4) abort();
  for (const auto& c : p.Cmaps())
    if (c.Codes.size() != c.Glyphs.size() || c.Codes.size() > 0x10000) abort();
  uint32_t off = 0, len = 0;
  const auto* glyf = p.FindTable("glyf");
  for (uint32_t g = 0; g <= p.NumGlyphs(); ++g)
    if (p.GlyphRange(g, off, len) && (!glyf || uint64_t(off) + len > glyf->Length)) abort();
  (void)p.AdvanceWidth(0), (void)p.AdvanceWidth(70000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // fontconfig keeps 288 bytes from its first substitution that it never
  // frees; they are not this target's to report.
  if (const char* folder = std::getenv("TOVEL_TRUETYPE_SEEDS")) {
    __lsan_disable();
    WriteSeeds(folder);
    __lsan_enable();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TPDFTrueTypeParser tables;
  tables.OnlyTables = true;
  const bool directory = tables.Parse(input);
  TPDFTrueTypeParser whole;
  const bool parsed = whole.Parse(input);
  if (parsed && !directory) abort();  // the whole read includes the directory
  if (directory) CheckParsed(tables, size);
  if (parsed) CheckParsed(whole, size);

  // A face taken out of a collection has a directory the parser accepts.
  // (A plain font is returned unchanged, sound or not.)
  const std::string face = ExtractCollectionFace(input, int(size % 3));
  if (!face.empty() && input.substr(0, 4) == "ttcf") {
    TPDFTrueTypeParser p;
    p.OnlyTables = true;
    if (!p.Parse(face)) abort();
    if (face.size() > size + 12 + 20 * size_t(p.NumTables())) abort();
  }

  if (parsed && whole.HasGlyphOutlines()) {
    const std::vector<uint32_t> chars{'A', 'B', 0x4E2D};
    for (bool byGlyph : {false, true}) {
      const std::vector<uint32_t> glyphs{0, 1, 2, 36};
      const std::string subset = SubsetFontProgram(input, byGlyph ? glyphs : chars, byGlyph);
      if (subset.empty()) continue;
      TPDFTrueTypeParser p;
      (void)p.Parse(subset);
    }
  }
  return 0;
}
