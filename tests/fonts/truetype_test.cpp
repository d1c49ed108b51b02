// TrueType reading, installed-font lookup and subsetting, against the fonts
// installed on the build machine (DejaVu, Liberation 2, URW base 35,
// WenQuanYi Micro Hei). fc-match is the oracle for what fontconfig resolves;
// hand-built sfnt files cover the parser's decoding and its hostile inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "TestTools.h"
#include "fonts/FontSubset.h"
#include "fonts/InstalledFont.h"
#include "fonts/TrueTypeParser.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

// Scratch directory for fonts that FreeType must open from disk (patched fonts, extracted
// collection faces, subsets); WriteTemp creates it on demand.
const std::filesystem::path kTmp = std::filesystem::path(TOVEL_TEST_TMP) / "drawing_truetype_test";

// Creating the directory on every call lets any test be the first to write. A repeated name
// overwrites the earlier file, so Patched can reuse "fstype.ttf" on each loop pass. The returned
// path string is what TInstalledFont::Open takes.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(kTmp);
  const std::filesystem::path path = kTmp / name;
  WriteFile(path, bytes);
  return path.string();
}

// What `fc-match -a` (all fonts, sorted like FcFontSort without trimming)
// lists first with TrueType outlines, for the same request.
struct TOracle {
  std::string File, Family;
  int Index = -1;
};
// Builds a fontconfig pattern from the query, runs fc-match -a with one "format|file|index|family"
// line per font, and keeps the first line whose format is TrueType. When no line qualifies, the
// oracle keeps its empty File and Index -1, which the caller asserts against.
TOracle FcMatchTrueType(const TFontQuery& q) {
  // Weight 200 and 80 are fontconfig's bold and regular values, and slant 100 and 0 are italic and
  // roman.
  std::string pattern = q.Family + ":weight=" + (q.Bold ? "200" : "80") + ":slant=" + (q.Italic ? "100" : "0");
  // A language is added only when LanguageOfCharset gives a non-empty string; its first character
  // is tested through the pointer.
  if (*LanguageOfCharset(q.Charset)) pattern += std::string(":lang=") + LanguageOfCharset(q.Charset);
  std::string cmd = "fc-match -a --format '%{fontformat}|%{file}|%{index}|%{family[0]}\\n' '" + pattern + "'";
  TOracle o;
  std::istringstream lines(RunCommand(cmd).out);
  std::string s;
  while (std::getline(lines, s)) {
    // Finds the three separators; a line without enough of them, or not in TrueType format, is
    // skipped. For example, the CFF clone listed first for Helvetica is passed over.
    size_t a = s.find('|'), b = s.find('|', a + 1), c = s.find('|', b + 1);
    if (a == std::string::npos || c == std::string::npos || s.substr(0, a) != "TrueType") continue;
    o.File = s.substr(a + 1, b - a - 1);
    o.Index = std::stoi(s.substr(b + 1, c - b - 1));
    o.Family = s.substr(c + 1);
    // fc-match -a prints in sort order, so the first TrueType line is the face Resolve is expected
    // to choose.
    break;
  }
  return o;
}

// Codes of the (platform, encoding) cmap as a set. An absent cmap gives an empty set, so
// comparisons fail cleanly instead of indexing at -1.
std::set<uint32_t> CmapCodes(const TPDFTrueTypeParser& p, uint16_t platform, uint16_t encoding) {
  int i = p.FindCmap(platform, encoding);
  if (i < 0) return {};
  const auto& c = p.Cmaps()[static_cast<size_t>(i)];
  return {c.Codes.begin(), c.Codes.end()};
}

// Always searches the (3,1) cmap, scanning the parallel Codes/Glyphs vectors linearly. It returns
// glyph 0 when the cmap or the code is absent, the same answer GlyphIndex gives for a missing
// character.
uint16_t CmapGlyph(const TPDFTrueTypeParser& p, uint32_t code) {
  int i = p.FindCmap(3, 1);
  if (i < 0) return 0;
  const auto& c = p.Cmaps()[static_cast<size_t>(i)];
  auto it = std::find(c.Codes.begin(), c.Codes.end(), code);
  return it == c.Codes.end() ? 0 : c.Glyphs[static_cast<size_t>(it - c.Codes.begin())];
}

// The sum of a 4-byte aligned block read as big-endian 32-bit numbers.
uint32_t SumOfLongs(std::string_view d) {
  // The uint32_t sum wraps modulo 2^32, as sfnt checksums do. Fewer than 4 trailing bytes are
  // ignored, so callers pass data padded to a multiple of 4.
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= d.size(); i += 4)
    sum += (uint32_t(uint8_t(d[i])) << 24) | (uint32_t(uint8_t(d[i + 1])) << 16) | (uint32_t(uint8_t(d[i + 2])) << 8) |
           uint8_t(d[i + 3]);
  return sum;
}

// ---- hand-built sfnt files ----

void Put16(std::string& s, uint16_t v) {
  // Big-endian: the high byte goes first, and char(v) keeps only the low byte.
  s += char(v >> 8);
  s += char(v);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, uint16_t(v >> 16));
  Put16(s, uint16_t(v));
}
// Overwrites in place, so s must already hold at + 4 bytes; it is used for fixed offsets in tables
// created at full size.
void Set32(std::string& s, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
}

// An sfnt with the given tables in tag order, 4-byte aligned.
std::string BuildSfnt(const std::map<std::string, std::string>& tables) {
  // Offset table: version 1.0, the table count, then the three search fields left 0. Each 16-byte
  // directory record holds the tag, a zero checksum, the offset and the unpadded length. std::map
  // iterates tags in sorted order, so the directory comes out sorted.
  std::string out;
  Put32(out, 0x00010000);
  Put16(out, uint16_t(tables.size()));
  Put16(out, 0), Put16(out, 0), Put16(out, 0);
  // Table data starts after the 12-byte header and the directory; with 8 tables that is 12 + 128 =
  // 140.
  uint32_t offset = 12 + 16 * uint32_t(tables.size());
  std::string body;
  for (const auto& [tag, data] : tables) {
    out += tag;
    Put32(out, 0);
    Put32(out, offset + uint32_t(body.size()));
    Put32(out, uint32_t(data.size()));
    body += data;
    // Pads each table to 4 bytes: a 54-byte head gets 2 zero bytes, and a 36-byte hhea gets none.
    body.append((4 - data.size() % 4) % 4, '\0');
  }
  return out + body;
}

// A 54-byte head with only version, magic, unitsPerEm (bytes 18-19), xMin (36-37), yMax (42-43)
// and the low byte of indexToLocFormat (51) set. The format must fit in one byte, as 0 and 7 do.
std::string Head(uint16_t unitsPerEm, int16_t locFormat) {
  std::string h(54, '\0');
  Set32(h, 0, 0x00010000);   // version
  Set32(h, 12, 0x5F0F3CF5);  // magic
  h[18] = char(unitsPerEm >> 8), h[19] = char(unitsPerEm);
  // The two bytes form 0xFF9C, which is -100 as a signed 16-bit value.
  h[36] = char(-100 >> 8), h[37] = char(-100 & 0xFF);  // xMin -100
  h[42] = char(900 >> 8), h[43] = char(900 & 0xFF);    // yMax 900
  h[51] = char(locFormat);
  return h;
}

// maxp version 0.5 holds only the version and numGlyphs, 6 bytes in all.
std::string Maxp(uint16_t glyphs) {
  std::string m;
  Put32(m, 0x00005000);
  Put16(m, glyphs);
  return m;
}

// A format 4 subtable from (start, end, delta, glyph array or empty) segments,
// the closing 0xFFFF segment added.
struct TSeg {
  uint16_t Start, End, Delta;
  std::vector<uint16_t> Glyphs;
};
// Takes the segments by value so the closing 0xFFFF segment can be appended; its delta 1 wraps
// 0xFFFF to glyph 0. Layout: the header, the endCode array, a zero pad, then the startCode,
// idDelta and idRangeOffset arrays, and the glyph arrays in segment order. The length field is
// patched once the size is known.
std::string Format4(std::vector<TSeg> segs) {
  segs.push_back({0xFFFF, 0xFFFF, 1, {}});
  // n counts the closing segment too, so segCountX2 is 2n.
  const uint16_t n = uint16_t(segs.size());
  std::string s;
  Put16(s, 4), Put16(s, 0), Put16(s, 0), Put16(s, n * 2), Put16(s, 0), Put16(s, 0), Put16(s, 0);
  for (auto& g : segs) Put16(s, g.End);
  Put16(s, 0);
  for (auto& g : segs) Put16(s, g.Start);
  for (auto& g : segs) Put16(s, g.Delta);
  // idRangeOffset i points from its own field into the glyph array behind.
  size_t arrayIndex = 0;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (segs[i].Glyphs.empty()) {
      Put16(s, 0);
    } else {
      // The offset is in bytes from this field: 2·(n − i) skips the rest of the idRangeOffset
      // array, and 2·arrayIndex skips glyphs of earlier array segments. In SmallFontTables' (3,1)
      // table, n = 3 and the array segment is i = 1, giving 4, which lands on the first glyph
      // entry.
      Put16(s, uint16_t(2 * (n - i) + 2 * arrayIndex));
      arrayIndex += segs[i].Glyphs.size();
    }
  }
  for (auto& g : segs)
    for (uint16_t v : g.Glyphs) Put16(s, v);
  // Writes the final size into bytes 2-3; only its low 16 bits fit.
  s[2] = char(s.size() >> 8), s[3] = char(s.size());
  return s;
}

// The cmap header is version 0 and the record count. Each 8-byte record holds platform, encoding
// and the subtable's offset from the table start. Subtables follow the records in order, so one
// record's subtable sits at offset 12.
std::string Cmap(const std::vector<std::tuple<uint16_t, uint16_t, std::string>>& records) {
  std::string s;
  Put16(s, 0), Put16(s, uint16_t(records.size()));
  uint32_t offset = 4 + 8 * uint32_t(records.size());
  std::string body;
  for (const auto& [platform, encoding, sub] : records) {
    Put16(s, platform), Put16(s, encoding), Put32(s, offset + uint32_t(body.size()));
    body += sub;
  }
  return s + body;
}

// A small complete font: 4 glyphs (1 and 3 with one point), short loca, hmtx with 2 long metrics,
// cmaps (1,0) format 0, (3,1) format 4 with delta and array segments,
// (3,10) format 6.
std::map<std::string, std::string> SmallFontTables() {
  // hhea with ascender 800 at byte 4 and numberOfHMetrics 2 at bytes 34-35; the rest is zero.
  std::string hhea(36, '\0');
  Set32(hhea, 0, 0x00010000);
  hhea[4] = char(800 >> 8), hhea[5] = char(800 & 0xFF);
  hhea[34] = 0, hhea[35] = 2;
  std::string hmtx;
  // Two long metrics (500, 600), then two bare left side bearings for glyphs 2 and 3. That gives
  // 4·2 + 2·2 = 12 bytes for 4 glyphs.
  Put16(hmtx, 500), Put16(hmtx, 0), Put16(hmtx, 600), Put16(hmtx, 0), Put16(hmtx, 0), Put16(hmtx, 0);
  std::string loca;
  // Short loca stores half offsets, so the byte offsets are 0, 0, 20, 20, 40. Glyphs 0 and 2 are
  // empty, glyph 1 is bytes 0–20, and glyph 3 is bytes 20–40 of the 40-byte glyf.
  for (int v : {0, 0, 10, 10, 20}) Put16(loca, static_cast<uint16_t>(v));  // halves: glyph 1 and 3 have 20 bytes
  // One point at (10, 10), padded to 20 bytes.
  const std::string glyph("\0\1\0\0\0\0\0\12\0\12\0\0\0\0\x37\12\12\0\0\0", 20);
  // post version 3.0 (no glyph names), italicAngle as 16.16 fixed (-12 × 65536 reads back as
  // -12.0), and isFixedPitch 1 at byte 12.
  std::string post(32, '\0');
  Set32(post, 0, 0x00030000);
  Set32(post, 4, uint32_t(-12 * 65536));
  Set32(post, 12, 1);
  // Format 0 has a 6-byte header and a 256-entry byte array; only 'a' maps to a glyph (3), and its
  // length field stays 0.
  std::string f0(6 + 256, '\0');
  f0[1] = 0, f0[6 + 'a'] = 3;
  std::string f6;
  // Format 6 at firstCode 0x4E00 with entries 1, 0, 2; the zero at 0x4E01 is dropped in decoding.
  Put16(f6, 6), Put16(f6, 0), Put16(f6, 0), Put16(f6, 0x4E00), Put16(f6, 3);
  Put16(f6, 1), Put16(f6, 0), Put16(f6, 2);
  // The (3,1) delta segment adds 1 − 0x41 with 16-bit wrap, so 0x41 maps to 1 and 0x42 to 2.
  return {{"head", Head(1000, 0)},
          {"maxp", Maxp(4)},
          {"hhea", hhea},
          {"hmtx", hmtx},
          {"post", post},
          {"loca", loca},
          {"glyf", glyph + glyph},
          {"cmap", Cmap({{1, 0, f0},
                         {3, 1, Format4({{0x41, 0x42, uint16_t(1 - 0x41), {}}, {0x61, 0x63, 0, {3, 0, 2}}})},
                         {3, 10, f6}})}};
}

}  // namespace

// ---- parser ----

TEST(TrueTypeParser, DecodesTablesAndAllThreeCmapFormats) {
  TPDFTrueTypeParser p;
  ASSERT_TRUE(p.Parse(BuildSfnt(SmallFontTables())));
  EXPECT_EQ(p.Version(), 0x00010000u);
  EXPECT_EQ(p.NumTables(), 8);
  ASSERT_NE(p.FindTable("cmap"), nullptr);
  // The offset field sits after the 4-byte tag and 4-byte checksum of record 0: 12 + 8 = 20.
  EXPECT_EQ(p.FindTable("cmap")->OffsetFieldPos, 12u + 16 * 0 + 8);  // "cmap" sorts first
  EXPECT_EQ(p.FindTable("nope"), nullptr);
  EXPECT_EQ(p.UnitsPerEm(), 1000);
  EXPECT_EQ(p.XMin(), -100);
  EXPECT_EQ(p.YMax(), 900);
  EXPECT_EQ(p.NumGlyphs(), 4);
  EXPECT_EQ(p.Ascender(), 800);
  // Read from post's 16.16 italicAngle.
  EXPECT_EQ(p.ItalicAngle(), -12.0);
  EXPECT_TRUE(p.IsFixedPitch());
  // Glyphs past the last long metric take its advance.
  EXPECT_EQ(p.AdvanceWidth(0), 500);
  EXPECT_EQ(p.AdvanceWidth(1), 600);
  EXPECT_EQ(p.AdvanceWidth(3), 600);
  uint32_t off = 0, len = 0;
  // Offset and length are relative to glyf; glyph 4 is one past NumGlyphs.
  ASSERT_TRUE(p.GlyphRange(1, off, len));
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(len, 20u);
  EXPECT_FALSE(p.GlyphRange(4, off, len));

  ASSERT_EQ(p.Cmaps().size(), 3u);
  const auto& mac = p.Cmaps()[static_cast<size_t>(p.FindCmap(1, 0))];
  EXPECT_EQ(mac.Format, 0);
  // Only entries with a nonzero glyph appear in Codes/Glyphs.
  EXPECT_EQ(mac.Codes, std::vector<uint32_t>({'a'}));
  EXPECT_EQ(mac.Glyphs, std::vector<uint16_t>({3}));
  // Delta segment A..B -> 1, 2; array segment a..c -> 3, (0 left out), 2.
  const auto& win = p.Cmaps()[static_cast<size_t>(p.FindCmap(3, 1))];
  EXPECT_EQ(win.Format, 4);
  EXPECT_EQ(win.Codes, std::vector<uint32_t>({'A', 'B', 'a', 'c'}));
  EXPECT_EQ(win.Glyphs, std::vector<uint16_t>({1, 2, 3, 2}));
  const auto& f6 = p.Cmaps()[static_cast<size_t>(p.FindCmap(3, 10))];
  EXPECT_EQ(f6.Format, 6);
  EXPECT_EQ(f6.Codes, std::vector<uint32_t>({0x4E00, 0x4E02}));
  EXPECT_EQ(f6.Glyphs, std::vector<uint16_t>({1, 2}));
  // -1 marks an absent (platform, encoding) record.
  EXPECT_EQ(p.FindCmap(0, 3), -1);
}

TEST(TrueTypeParser, FindCmapTakesTheLastRecordAndOnlyTablesStopsEarly) {
  auto tables = SmallFontTables();
  std::string a(6 + 256, '\0'), b(6 + 256, '\0');
  a[6 + 'x'] = 1, b[6 + 'y'] = 2;
  tables["cmap"] = Cmap({{3, 0, a}, {3, 0, b}});
  TPDFTrueTypeParser p;
  ASSERT_TRUE(p.Parse(BuildSfnt(tables)));
  // With two (3,0) records, the later one at index 1 is chosen.
  EXPECT_EQ(p.FindCmap(3, 0), 1);

  // A broken head is not read when only the directory is wanted.
  tables["head"] = "";
  const std::string font = BuildSfnt(tables);
  // Reusing p shows Parse resets earlier results: UnitsPerEm reads 0 below although the previous
  // parse saw 1000.
  EXPECT_FALSE(p.Parse(font));
  // OnlyTables reads just the directory, so the zero-length head is listed but not decoded, and no
  // cmap is read.
  p.OnlyTables = true;
  ASSERT_TRUE(p.Parse(font));
  EXPECT_EQ(p.Tables().size(), 8u);
  EXPECT_EQ(p.UnitsPerEm(), 0);
  EXPECT_TRUE(p.Cmaps().empty());
}

TEST(TrueTypeParser, RefusesHostileFonts) {
  using TMutate = void (*)(std::map<std::string, std::string>&);
  struct TCase {
    const char* Name;
    TMutate Mutate;
  };
  // Each case damages one table of a fresh small font; BuildSfnt rebuilds the directory, so only
  // the damaged content can be at fault.
  const TCase cases[] = {
      {"zero-length head", [](auto& t) { t["head"] = ""; }},
      {"zero units per em", [](auto& t) { t["head"] = Head(0, 0); }},
      {"unknown loca format", [](auto& t) { t["head"] = Head(1000, 7); }},
      {"short maxp", [](auto& t) { t["maxp"] = std::string(2, '\0'); }},
      {"loca past glyf", [](auto& t) { t["glyf"] = std::string(30, '\0'); }},
      {"loca without glyf", [](auto& t) { t.erase("glyf"); }},
      {"loca shorter than glyph count", [](auto& t) { t["maxp"] = Maxp(60000); }},
      {"more long metrics than hmtx holds", [](auto& t) { t["hhea"][34] = char(0xFF), t["hhea"][35] = char(0xFF); }},
      {"cmap record count past the table", [](auto& t) { t["cmap"][2] = char(0xFF); }},
      {"cmap subtable offset past the table",
       [](auto& t) {
         // The 14-byte table's single record has its offset raised from 12 to 127, past the
         // table's end.
         t["cmap"] = Cmap({{3, 1, std::string("\0\4", 2)}});
         t["cmap"][11] = char(0x7F);
       }},
      {"format 4 glyph array reference past the table",
       [](auto& t) {
         // Codes 'A'..'Z' index a one-entry glyph array, so 'B' onward points past the subtable.
         t["cmap"] = Cmap({{3, 1, Format4({{0x41, 0x5A, 0, {7}}})}});
       }},
      {"format 4 overlapping segments",
       [](auto& t) {
         // The second segment starts at 0x45, inside the first one's 0x41..0x50.
         t["cmap"] = Cmap({{3, 1, Format4({{0x41, 0x50, 1, {}}, {0x45, 0x60, 1, {}}})}});
       }},
      {"format 4 segment start after end",
       [](auto& t) {
         t["cmap"] = Cmap({{3, 1, Format4({{0x50, 0x41, 1, {}}})}});
       }},
      {"format 4 odd segment count",
       [](auto& t) {
         std::string f = Format4({{0x41, 0x42, 1, {}}});
         // Sets the low byte of segCountX2 (bytes 6-7) to 3, an odd count.
         f[7] = 3;
         t["cmap"] = Cmap({{3, 1, f}});
       }},
      {"format 6 past 0xFFFF",
       [](auto& t) {
         std::string f6;
         // firstCode 0xFFFF with two entries would reach code 0x10000.
         Put16(f6, 6), Put16(f6, 0), Put16(f6, 0), Put16(f6, 0xFFFF), Put16(f6, 2), Put16(f6, 1), Put16(f6, 1);
         t["cmap"] = Cmap({{3, 1, f6}});
       }},
  };
  for (const TCase& c : cases) {
    auto tables = SmallFontTables();
    c.Mutate(tables);
    TPDFTrueTypeParser p;
    EXPECT_FALSE(p.Parse(BuildSfnt(tables))) << c.Name;
  }

  // Directory damage.
  std::string font = BuildSfnt(SmallFontTables());
  TPDFTrueTypeParser p;
  // 11 bytes, one short of the 12-byte offset table.
  EXPECT_FALSE(p.Parse(font.substr(0, 11))) << "shorter than the offset table";
  EXPECT_FALSE(p.Parse("wOFF" + font.substr(4))) << "unknown version";
  // post sorts last; cutting 8 bytes leaves its record pointing past the end.
  EXPECT_FALSE(p.Parse(font.substr(0, font.size() - 8))) << "truncated: last table past the end";
  std::string huge = font;
  // 65535 records would need 12 + 16 × 65535 directory bytes.
  huge[4] = char(0xFF), huge[5] = char(0xFF);
  EXPECT_FALSE(p.Parse(huge)) << "table count past the end";
  std::string farOffset = font;
  // Sets record 0's offset; adding its length in 32 bits would wrap past zero.
  Set32(farOffset, 12 + 8, 0xFFFFFFF0u);
  EXPECT_FALSE(p.Parse(farOffset)) << "offset + length wraps";
  // These version tags are accepted with the same TrueType content.
  for (const char* tag : {"true", "typ1", "OTTO"}) EXPECT_TRUE(p.Parse(tag + font.substr(4))) << tag;
}

TEST(TrueTypeParser, LargeCmapsStayBounded) {
  // 32766 one-code segments and the closing one: the largest format 4 a
  // 16-bit doubled count allows.
  std::vector<TSeg> segs;
  // Codes 0, 2, …, 0xFFFA give 32766 segments; with the closing one, segCountX2 is 65534. Delta 1
  // maps each code to a nonzero glyph, so all 32766 are kept.
  for (uint32_t c = 0; c < 0xFFFC; c += 2) segs.push_back({uint16_t(c), uint16_t(c), 1, {}});
  std::string f4 = Format4(segs);
  auto tables = SmallFontTables();
  tables["cmap"] = Cmap({{3, 1, f4}});
  TPDFTrueTypeParser p;
  ASSERT_TRUE(p.Parse(BuildSfnt(tables)));
  EXPECT_EQ(p.Cmaps()[0].Codes.size(), 32766u);

  // 65535 records naming one full 0..0xFFFE segment: decoding stops at the
  // code budget instead of visiting billions of codes, both when every code
  // maps to a glyph and when none does.
  for (const std::string& full :
       {Format4({{0, 0xFFFE, 1, {}}}), Format4({{0, 0xFFFE, 0, std::vector<uint16_t>(0xFFFF, 0)}})}) {
    std::string many;
    Put16(many, 0), Put16(many, 0xFFFF);
    // Every one of the 0xFFFF (3,1) records points at the same subtable, placed right after the
    // records.
    for (int i = 0; i < 0xFFFF; ++i) Put16(many, 3), Put16(many, 1), Put32(many, 4 + 8 * 0xFFFF);
    tables["cmap"] = many + full;
    // Hitting the code budget refuses the font rather than truncating it.
    EXPECT_FALSE(p.Parse(BuildSfnt(tables)));
  }
}

TEST(TrueTypeParser, ReadsAnInstalledFontLikeFreeType) {
  auto font = TInstalledFont::Resolve({"Liberation Sans"});
  ASSERT_NE(font, nullptr);
  TPDFTrueTypeParser p;
  ASSERT_TRUE(p.Parse(font->Program()));
  EXPECT_EQ(p.UnitsPerEm(), 2048);
  EXPECT_GT(p.NumGlyphs(), 2000);
  ASSERT_GE(p.FindCmap(3, 1), 0);
  for (char32_t ch : {U'A', U'z', U'€', U'Ж'}) {
    const uint16_t g = CmapGlyph(p, ch);
    EXPECT_EQ(g, font->GlyphIndex(ch)) << uint32_t(ch);
    // Font units are scaled to 1000 per em and rounded: for example, 1024 of 2048 gives 500.
    EXPECT_EQ(std::lround(p.AdvanceWidth(g) * 1000.0 / 2048), font->AdvanceWidth(ch));
    uint32_t off = 0, len = 0;
    EXPECT_TRUE(p.GlyphRange(g, off, len));
    EXPECT_GT(len, 0u);
  }
}

// ---- collections ----

TEST(TrueTypeCollection, ExtractsEachFaceAsAStandaloneFont) {
  // The test asserts that this query resolves to a collection ("ttcf"), whose first two faces are
  // extracted.
  auto font = TInstalledFont::Resolve({"SimSun", false, false, 134});
  ASSERT_NE(font, nullptr);
  const std::string ttc = ReadFile(font->File());
  ASSERT_EQ(ttc.compare(0, 4, "ttcf"), 0);
  for (int index : {0, 1}) {
    const std::string face = ExtractCollectionFace(ttc, index);
    TPDFTrueTypeParser p;
    ASSERT_TRUE(p.Parse(face)) << index;
    EXPECT_LT(face.size(), ttc.size() + 1024);
    // The whole-file checksum that head records holds for the new file.
    EXPECT_EQ(SumOfLongs(face), 0xB1B0AFBAu) << index;
    // FreeType reads the extracted face like the face inside the collection.
    auto original = TInstalledFont::Open(font->File(), index);
    // The extracted face is written out and opened at index 0 to compare with the original face at
    // its own index.
    auto extracted = TInstalledFont::Open(WriteTemp("face" + std::to_string(index) + ".ttf", face), 0);
    ASSERT_NE(original, nullptr);
    ASSERT_NE(extracted, nullptr);
    EXPECT_EQ(extracted->Family(), original->Family());
    for (char32_t ch : {U'A', U'中', U'文'}) {
      EXPECT_EQ(extracted->GlyphIndex(ch), original->GlyphIndex(ch));
      EXPECT_EQ(extracted->AdvanceWidth(ch), original->AdvanceWidth(ch));
    }
  }

  // An index past the faces, a negative index, a truncated collection and non-collection bytes all
  // give empty; a plain sfnt is returned unchanged for index 0.
  EXPECT_TRUE(ExtractCollectionFace(ttc, 2).empty());
  EXPECT_TRUE(ExtractCollectionFace(ttc, -1).empty());
  EXPECT_TRUE(ExtractCollectionFace(ttc.substr(0, ttc.size() / 2), 0).empty());
  EXPECT_TRUE(ExtractCollectionFace("garbage-garbage", 0).empty());
  const std::string plain = BuildSfnt(SmallFontTables());
  EXPECT_EQ(ExtractCollectionFace(plain, 0), plain);
}

TEST(TrueTypeCollection, RefusesTablesAddingUpToMoreThanTheFile) {
  // A face of 1000 tables that each name the whole 16 KB file would copy to
  // 16 MB; a consistent face's tables fit in the file.
  std::string ttc = "ttcf";
  // ttcf header: version 1.0, one face, and the face's offset 16. Then a face directory of 1000
  // records, each tagged "abcd" with offset 0 and the whole file size as its length.
  Put32(ttc, 0x00010000), Put32(ttc, 1), Put32(ttc, 16);
  Put32(ttc, 0x00010000), Put16(ttc, 1000), Put16(ttc, 0), Put16(ttc, 0), Put16(ttc, 0);
  const uint32_t size = 16 * 1024 + 16 * 1000;
  for (int i = 0; i < 1000; ++i) ttc += "abcd", Put32(ttc, 0), Put32(ttc, 0), Put32(ttc, size);
  ttc.resize(size, '\0');
  EXPECT_TRUE(ExtractCollectionFace(ttc, 0).empty());
  // Face count past the end of the file.
  std::string counted = ttc.substr(0, 64);
  // numFonts at byte 8 is set huge; face 5's offset entry would lie past the 64 bytes kept.
  Set32(counted, 8, 0x40000000);
  EXPECT_TRUE(ExtractCollectionFace(counted, 5).empty());
}

// ---- installed fonts ----

TEST(InstalledFont, ResolvesAsFcMatchDoesToTrueTypeFaces) {
  // Fields are Family, Bold, Italic, Charset. Each query is checked against fc-match for file,
  // face index and first family name.
  const TFontQuery queries[] = {
      {"Liberation Sans", true, false, 1},
      {"DejaVu Sans", false, false, 0},
      {"DejaVu Sans", true, true, 1},
      {"Helvetica", false, false, 0},  // best match is a CFF clone: walk on
      {"Tovel No Such Family", false, false, 1},
      {"SimSun", false, false, 134},
      {"Liberation Mono", false, true, 204},
  };
  for (const TFontQuery& q : queries) {
    SCOPED_TRACE(q.Family);
    const TOracle expected = FcMatchTrueType(q);
    ASSERT_FALSE(expected.File.empty());
    auto font = TInstalledFont::Resolve(q);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->File(), expected.File);
    EXPECT_EQ(font->FaceIndex(), expected.Index);
    EXPECT_EQ(font->Family(), expected.Family);
    TPDFTrueTypeParser p;
    ASSERT_TRUE(p.Parse(font->Program()));
    // glyf confirms the resolved face has TrueType outlines.
    EXPECT_NE(p.FindTable("glyf"), nullptr);
  }
}

TEST(InstalledFont, ResolvedFamilyAndStyle) {
  auto bold = TInstalledFont::Resolve({"Liberation Sans", true});
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(bold->Family(), "Liberation Sans");
  EXPECT_TRUE(bold->Bold());
  EXPECT_FALSE(bold->Italic());

  auto helvetica = TInstalledFont::Resolve({"Helvetica"});
  ASSERT_NE(helvetica, nullptr);
  EXPECT_EQ(helvetica->Family(), "Liberation Sans");
  EXPECT_EQ(helvetica->File().substr(helvetica->File().size() - 4), ".ttf");

  auto missing = TInstalledFont::Resolve({"Tovel No Such Family", false, true});
  ASSERT_NE(missing, nullptr);
  EXPECT_NE(missing->Family(), "Tovel No Such Family");
  EXPECT_TRUE(missing->Italic());

  // User text reaches fontconfig as a plain family name, not pattern syntax:
  // ":weight=200" inside it must not make the request bold.
  auto odd = TInstalledFont::Resolve({"DejaVu Sans:weight=200"});
  ASSERT_NE(odd, nullptr);
  EXPECT_FALSE(odd->Bold());

  auto cjk = TInstalledFont::Resolve({"SimSun", false, false, 134});
  ASSERT_NE(cjk, nullptr);
  EXPECT_EQ(cjk->Family(), "WenQuanYi Micro Hei");
  EXPECT_NE(cjk->GlyphIndex(U'中'), 0u);
}

TEST(InstalledFont, MetricsMatchTheFontTables) {
  // Liberation Sans is metric-compatible with Arial; em 2048, OS/2 typo
  // ascender 1491 / descender -431, win 1854 + 434, hhea gap 67.
  auto sans = TInstalledFont::Resolve({"Liberation Sans"});
  ASSERT_NE(sans, nullptr);
  const TFontMetrics& m = sans->Metrics();
  EXPECT_EQ(sans->AdvanceWidth(U'A'), 667);
  EXPECT_EQ(sans->AdvanceWidth(U' '), 278);
  EXPECT_EQ(sans->AdvanceWidth(U'W'), 944);
  // The OS/2 units scaled by 1000/2048 give 1491 → 728 and -431 → -210, and Height is 728 + 210.
  // (1854 + 434) × 1000 / 2048 ≈ 1117, which exceeds the em by 117, and 67 → 33.
  EXPECT_EQ(m.Ascent, 728);
  EXPECT_EQ(m.Descent, -210);
  EXPECT_EQ(m.Height, 938);
  EXPECT_EQ(m.InternalLeading, 117);
  EXPECT_EQ(m.ExternalLeading, 33);
  EXPECT_FALSE(m.FixedPitch);
  EXPECT_FALSE(m.SymbolCharset);
  EXPECT_FALSE(m.EmbeddingRestricted);
  EXPECT_EQ(m.ItalicAngle, 0);
  EXPECT_EQ(m.FirstChar, 32);
  EXPECT_EQ(m.LastChar, 255);
  EXPECT_LT(m.BoxLeft, 0);
  EXPECT_LT(m.BoxBottom, m.Descent);
  EXPECT_GT(m.BoxTop, m.Ascent);
  EXPECT_GT(m.MaxCharWidth, 1000);
  EXPECT_GT(m.AveCharWidth, 300);
  EXPECT_LT(m.AveCharWidth, 700);

  // The box and widths agree with our own reading of head and hmtx.
  TPDFTrueTypeParser p;
  ASSERT_TRUE(p.Parse(sans->Program()));
  // BoxRight and MaxCharWidth come from head's xMax and hhea's advanceWidthMax, scaled the same
  // way.
  EXPECT_EQ(m.BoxRight, std::lround(p.XMax() * 1000.0 / p.UnitsPerEm()));
  EXPECT_EQ(m.MaxCharWidth, std::lround(p.AdvanceWidthMax() * 1000.0 / p.UnitsPerEm()));

  // A character the font lacks has glyph 0 and glyph 0's width.
  EXPECT_EQ(sans->GlyphIndex(U'中'), 0u);
  EXPECT_EQ(sans->AdvanceWidth(U'中'), std::lround(p.AdvanceWidth(0) * 1000.0 / p.UnitsPerEm()));

  auto mono = TInstalledFont::Resolve({"Liberation Mono", false, true});
  ASSERT_NE(mono, nullptr);
  EXPECT_TRUE(mono->Metrics().FixedPitch);
  EXPECT_EQ(mono->AdvanceWidth(U'i'), 600);
  EXPECT_EQ(mono->AdvanceWidth(U'W'), 600);
  EXPECT_EQ(mono->Metrics().ItalicAngle, -12);
}

// Liberation Sans with some bytes changed, written out and opened.
std::unique_ptr<TInstalledFont> Patched(const std::string& name,
                                        void (*patch)(std::string&, const TPDFTrueTypeParser&)) {
  // Parses the program so the patch can find tables by offset, writes the bytes to the temp name
  // and opens face 0. It gives nullptr when the font is missing or fails to parse.
  auto font = TInstalledFont::Resolve({"Liberation Sans"});
  std::string bytes = font ? font->Program() : std::string();
  TPDFTrueTypeParser p;
  if (!p.Parse(bytes)) return nullptr;
  patch(bytes, p);
  return TInstalledFont::Open(WriteTemp(name, bytes), 0);
}

TEST(InstalledFont, EmbeddingRestrictedOnlyForRestrictedLicense) {
  // fsType usage bits: the least restrictive bit set decides.
  const std::pair<uint16_t, bool> cases[] = {{0x0000, false}, {0x0002, true}, {0x0004, false}, {0x0008, false},
                                             {0x0006, false}, {0x0202, true}, {0x0100, false}};
  // The patch is a plain function pointer, so a captureless lambda reads the value through this
  // static instead of a capture.
  static uint16_t fsType;
  for (auto [value, restricted] : cases) {
    fsType = value;
    auto font = Patched("fstype.ttf", [](std::string& b, const TPDFTrueTypeParser& p) {
      // fsType follows four 16-bit OS/2 fields (version, xAvgCharWidth, usWeightClass,
      // usWidthClass), hence byte 8.
      const size_t at = p.FindTable("OS/2")->Offset + 8;
      b[at] = char(fsType >> 8), b[at + 1] = char(fsType);
    });
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Metrics().EmbeddingRestricted, restricted) << value;
  }
}

TEST(InstalledFont, SymbolFontsAnswerThroughTheirSymbolCmap) {
  // Every Unicode cmap record renamed to (3,0): a symbol font.
  auto font = Patched("symbol.ttf", [](std::string& b, const TPDFTrueTypeParser& p) {
    // Every record's platform becomes 3 and its encoding 0, using the record count at cmap bytes
    // 2-3.
    const size_t cmap = p.FindTable("cmap")->Offset;
    const size_t count = (uint8_t(b[cmap + 2]) << 8) | uint8_t(b[cmap + 3]);
    for (size_t i = 0; i < count; ++i) {
      const size_t r = cmap + 4 + i * 8;
      b[r] = 0, b[r + 1] = 3, b[r + 2] = 0, b[r + 3] = 0;
    }
  });
  ASSERT_NE(font, nullptr);
  auto plain = TInstalledFont::Resolve({"Liberation Sans"});
  EXPECT_TRUE(font->Metrics().SymbolCharset);
  EXPECT_FALSE(plain->Metrics().SymbolCharset);
  EXPECT_EQ(font->GlyphIndex(U'A'), plain->GlyphIndex(U'A'));
  EXPECT_EQ(font->AdvanceWidth(U'A'), 667);

  // The subsetter writes no Unicode cmap for it; the subset still gets its
  // (3,1) cmap, in a rebuilt file whose checksums hold.
  const std::string subset = SubsetFontProgram(font->Program(), std::vector<uint32_t>{'A', 'B'}, false);
  TPDFTrueTypeParser p;
  ASSERT_TRUE(p.Parse(subset));
  EXPECT_EQ(CmapCodes(p, 3, 1), (std::set<uint32_t>{'A', 'B'}));
  EXPECT_EQ(CmapGlyph(p, 'B'), plain->GlyphIndex(U'B'));
  EXPECT_EQ(SumOfLongs(subset), 0xB1B0AFBAu);
  for (const auto& t : p.Tables()) {
    // Each body is padded to 4 bytes; head's checkSumAdjustment at bytes 8–11 is zeroed, since its
    // own checksum is taken without it.
    std::string body = subset.substr(t.Offset, (t.Length + 3) & ~3u);
    if (t.Tag == "head") body.replace(8, 4, 4, '\0');
    EXPECT_EQ(SumOfLongs(body), t.CheckSum) << t.Tag;
  }
  auto reopened = TInstalledFont::Open(WriteTemp("symbol-subset.ttf", subset), 0);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->GlyphIndex(U'B'), plain->GlyphIndex(U'B'));
}

TEST(InstalledFont, KerningFromTheKernTable) {
  // DejaVu Sans Bold Oblique kerns A,V by -139 of 2048 units.
  auto font = TInstalledFont::Resolve({"DejaVu Sans", true, true});
  ASSERT_NE(font, nullptr);
  // -139 × 1000 / 2048 ≈ -67.9, rounded to -68. Pairs without an entry, or with a character the
  // font lacks, give 0.
  EXPECT_EQ(font->Kerning(U'A', U'V'), -68);
  EXPECT_EQ(font->Kerning(U'A', U'A'), 0);
  EXPECT_EQ(font->Kerning(U'A', U'中'), 0);
}

TEST(InstalledFont, OpenRefusesFontsWithoutTrueTypeOutlines) {
  // The first field holds fc-match's file path for the CFF Nimbus Sans; the test asserts it is an
  // .otf.
  const TOracle cff{RunCommand("fc-match --format '%{file}' 'Nimbus Sans:fontformat=CFF'").out, "", 0};
  ASSERT_NE(cff.File.find(".otf"), std::string::npos);
  EXPECT_EQ(TInstalledFont::Open(cff.File, 0), nullptr);
  EXPECT_TRUE(SubsetFontProgram(ReadFile(cff.File), std::vector<uint32_t>{'A'}, false).empty());
  EXPECT_EQ(TInstalledFont::Open((kTmp / "missing.ttf").string(), 0), nullptr);
  EXPECT_EQ(TInstalledFont::Open(WriteTemp("garbage.ttf", "not a font at all"), 0), nullptr);
}

// ---- subsets ----

TEST(FontSubset, KeepsTheRequestedCharactersAtTheirGlyphIds) {
  auto font = TInstalledFont::Resolve({"Liberation Sans"});
  ASSERT_NE(font, nullptr);
  const std::string whole = font->Program();
  const std::vector<uint32_t> abc{'A', 'B', 'C'};
  const std::string subset = SubsetFontProgram(whole, abc, false);
  ASSERT_FALSE(subset.empty());
  // The three-character subset must be under a tenth of the whole program.
  EXPECT_LT(subset.size() * 10, whole.size());

  TPDFTrueTypeParser p;
  ASSERT_TRUE(p.Parse(subset));
  EXPECT_EQ(CmapCodes(p, 3, 1), (std::set<uint32_t>{'A', 'B', 'C'}));
  EXPECT_EQ(p.FindTable("GSUB"), nullptr);
  uint32_t off = 0, len = 0;
  for (uint32_t ch : abc) {
    EXPECT_EQ(CmapGlyph(p, ch), font->GlyphIndex(ch));
    // Glyph ids are not renumbered: the original ids still have outlines in the subset.
    ASSERT_TRUE(p.GlyphRange(font->GlyphIndex(ch), off, len));
    EXPECT_GT(len, 0u);
  }
  ASSERT_TRUE(p.GlyphRange(0, off, len));
  EXPECT_GT(len, 0u) << "glyph 0 keeps its outline";

  // FreeType reads the subset with the same glyphs and widths.
  auto reopened = TInstalledFont::Open(WriteTemp("abc.ttf", subset), 0);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->GlyphIndex(U'B'), font->GlyphIndex(U'B'));
  EXPECT_EQ(reopened->AdvanceWidth(U'B'), font->AdvanceWidth(U'B'));
  // A character left out falls to glyph 0.
  EXPECT_EQ(reopened->GlyphIndex(U'D'), 0u);
}

TEST(FontSubset, ByGlyphKeepsEveryCharacterOfThoseGlyphs) {
  auto font = TInstalledFont::Resolve({"DejaVu Sans"});
  ASSERT_NE(font, nullptr);
  const std::string whole = font->Program();
  TPDFTrueTypeParser original;
  ASSERT_TRUE(original.Parse(whole));
  // In glyph mode 999999 lies outside the font and matches no cmap entry. The expected codes are
  // every (3,1) code that maps to either real glyph.
  const std::vector<uint32_t> glyphs{font->GlyphIndex(U'A'), font->GlyphIndex(U'\u00e9'), 999999};
  std::set<uint32_t> expected;
  const auto& cmap = original.Cmaps()[static_cast<size_t>(original.FindCmap(3, 1))];
  for (size_t i = 0; i < cmap.Codes.size(); ++i)
    if (cmap.Glyphs[i] == glyphs[0] || cmap.Glyphs[i] == glyphs[1]) expected.insert(cmap.Codes[i]);
  ASSERT_FALSE(expected.empty());

  const std::string subset = SubsetFontProgram(whole, glyphs, true);
  TPDFTrueTypeParser p;
  ASSERT_TRUE(p.Parse(subset));
  EXPECT_EQ(CmapCodes(p, 3, 1), expected);
  EXPECT_EQ(CmapGlyph(p, U'\u00e9'), glyphs[1]);

  // In the small font's (3,1) cmap 'B' and 'c' share glyph 2: both stay.
  auto tables = SmallFontTables();
  // Only a (3,1) cmap is kept; glyph 2 comes from 'B' through the delta and from 'c' through the
  // array.
  tables["cmap"] = Cmap({{3, 1, Format4({{0x41, 0x42, uint16_t(1 - 0x41), {}}, {0x61, 0x63, 0, {3, 0, 2}}})}});
  const std::string small = SubsetFontProgram(BuildSfnt(tables), std::vector<uint32_t>{2}, true);
  ASSERT_TRUE(p.Parse(small));
  EXPECT_EQ(CmapCodes(p, 3, 1), (std::set<uint32_t>{'B', 'c'}));
}

TEST(FontSubset, CollectionFaceAndFailures) {
  auto cjk = TInstalledFont::Resolve({"SimSun", false, false, 134});
  ASSERT_NE(cjk, nullptr);
  // Program() gives the resolved face as a standalone font that parses, unlike the raw .ttc
  // refused below.
  const std::string whole = cjk->Program();
  const std::string subset = SubsetFontProgram(whole, std::vector<uint32_t>{U'中', U'文'}, false);
  TPDFTrueTypeParser p;
  ASSERT_TRUE(p.Parse(subset));
  EXPECT_EQ(CmapCodes(p, 3, 1), (std::set<uint32_t>{U'中', U'文'}));
  EXPECT_EQ(CmapGlyph(p, U'文'), cjk->GlyphIndex(U'文'));
  EXPECT_LT(subset.size(), whole.size());

  EXPECT_TRUE(SubsetFontProgram("", std::vector<uint32_t>{'A'}, false).empty());
  EXPECT_TRUE(SubsetFontProgram(ReadFile(cjk->File()), std::vector<uint32_t>{'A'}, false).empty())
      << "a collection is not a font program";
  std::string cut = whole.substr(0, whole.size() / 3);
  // A third of the program leaves tables past the end, so the subsetter returns empty.
  EXPECT_TRUE(SubsetFontProgram(cut, std::vector<uint32_t>{'A'}, false).empty());
}
