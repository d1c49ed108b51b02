/*
 * Reads an sfnt font within checked bounds and builds new font files. Parse resets the parser,
 * reads the table directory and then each known table in a fixed order, because later readers use
 * earlier results: head's loca format and maxp's glyph count drive ReadLoca, and hhea's metric
 * count drives ReadHmtx. Every offset is checked with Inside against the file or table size before
 * it is read, and all cmap subtables spend one shared code budget. ExtractCollectionFace and
 * AssembleFont write whole files, recomputing table offsets, four-byte padding and checksums.
 */
#include "fonts/TrueTypeParser.h"

#include <algorithm>

namespace tovel {

namespace {

// Big-endian reads; callers check the range first.
uint16_t U16(std::string_view d, size_t p) {
  // Each byte is cast to uint8_t before shifting, so a negative char cannot spread sign bits into
  // the result.
  return static_cast<uint16_t>((static_cast<uint8_t>(d[p]) << 8) | static_cast<uint8_t>(d[p + 1]));
}
int16_t S16(std::string_view d, size_t p) { return static_cast<int16_t>(U16(d, p)); }
uint32_t U32(std::string_view d, size_t p) { return (static_cast<uint32_t>(U16(d, p)) << 16) | U16(d, p + 2); }

// True when [offset, offset + length) lies inside `size` bytes (no overflow).
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// These are the versions accepted for a single font's header; ExtractCollectionFace uses the same
// check on the face inside a collection.
bool KnownVersion(uint32_t v) {
  return v == 0x00010000 || v == 0x74727565 /* true */ || v == 0x74797031 /* typ1 */ || v == 0x4F54544F /* OTTO */;
}

// The cmap decoder refuses a font whose records together visit more codes
// than this: a real font has a handful of tables of at most 65536 codes each,
// a hostile one can point 65535 records at one full-range subtable (billions
// of codes, whether they map to glyphs or to nothing).
constexpr size_t kCmapCodeBudget = size_t(1) << 20;

}  // namespace

// A linear search that returns the first entry with the tag, so a font with a repeated tag answers
// with the first one.
const TPDFTrueTypeParser::TTable* TPDFTrueTypeParser::FindTable(std::string_view tag) const {
  for (const TTable& t : FTables)
    if (t.Tag == tag) return &t;
  return nullptr;
}

int TPDFTrueTypeParser::FindCmap(uint16_t platform, uint16_t encoding) const {
  // Searches from the end, so among records with the same platform and encoding the last one wins.
  for (int i = static_cast<int>(FCmaps.size()) - 1; i >= 0; --i)
    if (const TCmap& c = FCmaps[static_cast<size_t>(i)]; c.Platform == platform && c.Encoding == encoding) return i;
  return -1;
}

uint16_t TPDFTrueTypeParser::AdvanceWidth(uint32_t glyph) const {
  // A glyph past the hmtx metrics takes the last advance, and a font with no hmtx gives 0.
  if (FAdvances.empty()) return 0;
  return glyph < FAdvances.size() ? FAdvances[glyph] : FAdvances.back();
}

bool TPDFTrueTypeParser::GlyphRange(uint32_t glyph, uint32_t& offset, uint32_t& length) const {
  // A zero length is allowed and means a glyph with no outline; a loca pair that decreases is
  // refused.
  if (glyph + 1 >= FLoca.size() || FLoca[glyph] > FLoca[glyph + 1]) return false;
  offset = FLoca[glyph];
  length = FLoca[glyph + 1] - FLoca[glyph];
  return true;
}

std::string_view TPDFTrueTypeParser::TableData(std::string_view font, std::string_view tag) const {
  const TTable* t = FindTable(tag);
  if (!t) return {};
  return font.substr(t->Offset, t->Length);  // ranges were checked by ReadDirectory
}

bool TPDFTrueTypeParser::Parse(std::string_view font) {
  // OnlyTables is the only setting that survives the reset; every parsed field goes back to its
  // default, so a failed Parse leaves no data from an earlier font.
  const bool onlyTables = OnlyTables;
  *this = TPDFTrueTypeParser();
  OnlyTables = onlyTables;
  if (!ReadDirectory(font)) return false;
  // With OnlyTables set, only the directory is checked, and the metrics, loca and cmap stay empty.
  if (OnlyTables) return true;
  // A table the font has must be readable; a table it lacks keeps the
  // defaults (a CFF font has no loca or glyf, a stripped font may lack post).
  return ReadHead(font) && ReadMaxp(font) && ReadHhea(font) && ReadHmtx(font) && ReadPost(font) && ReadLoca(font) &&
         ReadCmap(font);
}

bool TPDFTrueTypeParser::ReadDirectory(std::string_view font) {
  if (font.size() < 12) return false;
  FVersion = U32(font, 0);
  if (!KnownVersion(FVersion)) return false;
  FNumTables = U16(font, 4);
  FSearchRange = U16(font, 6);
  FEntrySelector = U16(font, 8);
  FRangeShift = U16(font, 10);
  // The directory size is computed in 64 bits; 65535 tables need 1048560 bytes after the 12-byte
  // header.
  if (!Inside(12, uint64_t(FNumTables) * 16, font.size())) return false;
  FTables.reserve(FNumTables);
  for (uint32_t i = 0; i < FNumTables; ++i) {
    const size_t p = 12 + size_t(i) * 16;
    TTable t;
    t.Tag.assign(font.substr(p, 4));
    t.CheckSum = U32(font, p + 4);
    t.Offset = U32(font, p + 8);
    t.Length = U32(font, p + 12);
    t.OffsetFieldPos = static_cast<uint32_t>(p + 8);
    // Every table must lie wholly inside the file, which lets TableData slice without checking
    // again.
    if (!Inside(t.Offset, t.Length, font.size())) return false;
    FTables.push_back(std::move(t));
  }
  return true;
}

bool TPDFTrueTypeParser::ReadHead(std::string_view font) {
  if (!FindTable("head")) return true;
  std::string_view d = TableData(font, "head");
  // 54 bytes are needed to reach indexToLocFormat at offset 50 and the field after it.
  if (d.size() < 54) return false;
  FUnitsPerEm = U16(d, 18);
  FXMin = S16(d, 36);
  FYMin = S16(d, 38);
  FXMax = S16(d, 40);
  FYMax = S16(d, 42);
  // 0 means short loca offsets and 1 means long ones; ReadLoca refuses any other value.
  FIndexToLocFormat = S16(d, 50);
  // Every scaled metric divides by the em; 16..16384 is the allowed range.
  return FUnitsPerEm >= 16 && FUnitsPerEm <= 16384;
}

bool TPDFTrueTypeParser::ReadMaxp(std::string_view font) {
  if (!FindTable("maxp")) return true;
  std::string_view d = TableData(font, "maxp");
  if (d.size() < 6) return false;
  // Only the glyph count at offset 4 is read, so a 6-byte table is enough.
  FNumGlyphs = U16(d, 4);
  return true;
}

bool TPDFTrueTypeParser::ReadHhea(std::string_view font) {
  if (!FindTable("hhea")) return true;
  std::string_view d = TableData(font, "hhea");
  if (d.size() < 36) return false;
  FAscender = S16(d, 4);
  FDescender = S16(d, 6);
  FLineGap = S16(d, 8);
  FAdvanceWidthMax = U16(d, 10);
  FNumberOfHMetrics = U16(d, 34);
  return true;
}

bool TPDFTrueTypeParser::ReadHmtx(std::string_view font) {
  if (!FindTable("hmtx")) return true;
  std::string_view d = TableData(font, "hmtx");
  // Each long metric takes 4 bytes, an advance and a side bearing, and only the advance is kept.
  if (FNumberOfHMetrics == 0 || uint64_t(FNumberOfHMetrics) * 4 > d.size()) return false;
  FAdvances.resize(FNumberOfHMetrics);
  for (size_t i = 0; i < FNumberOfHMetrics; ++i) FAdvances[i] = U16(d, i * 4);
  return true;
}

bool TPDFTrueTypeParser::ReadPost(std::string_view font) {
  if (!FindTable("post")) return true;
  std::string_view d = TableData(font, "post");
  if (d.size() < 16) return false;
  FItalicAngle = static_cast<int32_t>(U32(d, 4)) / 65536.0;
  FIsFixedPitch = U32(d, 12) != 0;
  return true;
}

bool TPDFTrueTypeParser::ReadLoca(std::string_view font) {
  const TTable* loca = FindTable("loca");
  const TTable* glyf = FindTable("glyf");
  if (!loca && !glyf) return true;
  // loca and glyf must both be present, and maxp's glyph count is needed to know loca's length.
  if (!loca || !glyf || FNumGlyphs == 0) return false;
  std::string_view d = TableData(font, "loca");
  const bool longOffsets = FIndexToLocFormat == 1;
  if (FIndexToLocFormat != 0 && !longOffsets) return false;
  const size_t count = size_t(FNumGlyphs) + 1;
  if (count * (longOffsets ? 4 : 2) > d.size()) return false;
  FLoca.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // Short offsets are stored halved: a stored 100 means byte 200 of glyf.
    uint32_t off = longOffsets ? U32(d, i * 4) : uint32_t(U16(d, i * 2)) * 2;
    // Each offset must stay within glyf, so the ranges from GlyphRange point inside the table.
    if (off > glyf->Length) return false;
    FLoca[i] = off;
  }
  return true;
}

bool TPDFTrueTypeParser::ReadCmap(std::string_view font) {
  if (!FindTable("cmap")) return true;
  std::string_view d = TableData(font, "cmap");
  if (d.size() < 4) return false;
  const uint16_t count = U16(d, 2);
  if (!Inside(4, uint64_t(count) * 8, d.size())) return false;
  // There is one budget for all records, so many records pointing at one large subtable use it up
  // and Parse fails.
  size_t budget = kCmapCodeBudget;
  FCmaps.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t p = 4 + i * 8;
    TCmap& c = FCmaps[i];
    c.Platform = U16(d, p);
    c.Encoding = U16(d, p + 2);
    // A bad subtable fails the whole cmap, and Parse with it.
    if (!ReadSubtable(d, U32(d, p + 4), c, budget)) return false;
  }
  return true;
}

// Decodes one subtable; `budget` is how many more codes the whole cmap may visit.
bool TPDFTrueTypeParser::ReadSubtable(std::string_view cmap, uint32_t offset, TCmap& out, size_t& budget) {
  if (!Inside(offset, 2, cmap.size())) return false;
  out.Format = U16(cmap, offset);
  // Glyph 0 still costs budget but is not stored, so Codes and Glyphs hold only mapped codes, in
  // the order they are decoded.
  auto add = [&](uint32_t code, uint16_t glyph) {
    if (budget == 0) return false;
    --budget;
    if (glyph == 0) return true;
    out.Codes.push_back(code);
    out.Glyphs.push_back(glyph);
    return true;
  };
  switch (out.Format) {
    case 0: {
      // Format 0 is a 6-byte header followed by 256 one-byte glyph ids.
      if (!Inside(offset, 6 + 256, cmap.size())) return false;
      for (uint32_t c = 0; c < 256; ++c)
        if (!add(c, static_cast<uint8_t>(cmap[offset + 6 + c]))) return false;
      return true;
    }
    case 6: {
      if (!Inside(offset, 10, cmap.size())) return false;
      const uint32_t first = U16(cmap, offset + 6);
      const uint32_t n = U16(cmap, offset + 8);
      // A first + n past 0x10000 would leave the 16-bit code range.
      if (!Inside(offset + 10, uint64_t(n) * 2, cmap.size()) || first + n > 0x10000) return false;
      for (uint32_t i = 0; i < n; ++i)
        if (!add(first + i, U16(cmap, offset + 10 + i * 2))) return false;
      return true;
    }
    case 4: break;
    default: return true;  // formats not decoded keep empty arrays
  }
  // Format 4: segments of endCode, (pad), startCode, idDelta, idRangeOffset.
  if (!Inside(offset, 14, cmap.size())) return false;
  const uint32_t segX2 = U16(cmap, offset + 6);
  if (segX2 == 0 || segX2 % 2 != 0) return false;
  // segX2 is twice the segment count, and the four arrays follow one another with a 2-byte pad
  // after endCode. Example: segX2 4 at offset 0 gives ends 14, starts 20, deltas 24 and ranges 28.
  const size_t ends = offset + 14, starts = ends + segX2 + 2, deltas = starts + segX2, ranges = deltas + segX2;
  // The four arrays of segX2 bytes each, plus the 2-byte pad, must fit inside the cmap.
  if (!Inside(ends, uint64_t(segX2) * 4 + 2, cmap.size())) return false;
  // Segments must rise without overlapping, so the decoded codes stay
  // distinct and their count is bounded by 65536 per subtable.
  int64_t previousEnd = -1;
  for (size_t s = 0; s < segX2 / 2; ++s) {
    const uint32_t end = U16(cmap, ends + s * 2), start = U16(cmap, starts + s * 2);
    const uint16_t delta = U16(cmap, deltas + s * 2), rangeOffset = U16(cmap, ranges + s * 2);
    if (start > end || int64_t(start) <= previousEnd) return false;
    previousEnd = end;
    for (uint32_t c = start; c <= end; ++c) {
      if (c == 0xFFFF) break;  // the closing segment maps nothing
      uint16_t glyph;
      if (rangeOffset == 0) {
        // The addition wraps modulo 65536. Example: code 0x41 with delta 0xFFE3 gives glyph 0x24.
        glyph = static_cast<uint16_t>(c + delta);
      } else {
        // rangeOffset counts bytes from this segment's own idRangeOffset entry into the glyph
        // array, with one 2-byte entry per code from start.
        const uint64_t at = ranges + s * 2 + uint64_t(rangeOffset) + uint64_t(c - start) * 2;
        if (!Inside(at, 2, cmap.size())) return false;
        glyph = U16(cmap, at);
        // The delta is added to a nonzero glyph from the array as well, while 0 still means
        // missing.
        if (glyph != 0) glyph = static_cast<uint16_t>(glyph + delta);
      }
      if (!add(c, glyph)) return false;
    }
  }
  return true;
}

namespace {

// Sums big-endian 32-bit words with wraparound; 1 to 3 trailing bytes form a last word padded with
// zeros on the right.
uint32_t CheckSum(std::string_view d) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= d.size(); i += 4) sum += U32(d, i);
  uint32_t last = 0;
  // Example: trailing bytes 01 02 give 0x01020000.
  for (size_t k = 0; i + k < d.size(); ++k) last |= uint32_t(uint8_t(d[i + k])) << (24 - 8 * k);
  return sum + last;
}

void Put16(std::string& s, size_t p, uint16_t v) {
  s[p] = char(v >> 8);
  s[p + 1] = char(v);
}
void Put32(std::string& s, size_t p, uint32_t v) {
  Put16(s, p, uint16_t(v >> 16));
  Put16(s, p + 2, uint16_t(v));
}

}  // namespace

std::string ExtractCollectionFace(std::string_view file, int index) {
  if (file.size() < 12) return {};
  // A file that is not a collection but has a known version comes back whole; anything else gives
  // an empty result.
  if (U32(file, 0) != 0x74746366 /* ttcf */) return KnownVersion(U32(file, 0)) ? std::string(file) : std::string();
  const uint32_t numFonts = U32(file, 8);
  // The index must be within numFonts, and the whole offset array must lie inside the file.
  if (index < 0 || uint32_t(index) >= numFonts || !Inside(12, uint64_t(numFonts) * 4, file.size())) return {};
  const uint32_t face = U32(file, 12 + size_t(index) * 4);
  if (!Inside(face, 12, file.size()) || !KnownVersion(U32(file, face))) return {};
  const uint16_t numTables = U16(file, face + 4);
  if (numTables == 0 || !Inside(face + 12, uint64_t(numTables) * 16, file.size())) return {};

  // Sizes first: the copy may not be larger than the collection itself.
  const size_t headerSize = 12 + size_t(numTables) * 16;
  uint64_t total = headerSize;
  for (size_t i = 0; i < numTables; ++i) {
    const size_t r = face + 12 + i * 16;
    const uint32_t off = U32(file, r + 8), len = U32(file, r + 12);
    if (!Inside(off, len, file.size())) return {};
    // Each table is counted padded to a multiple of four bytes.
    total += (uint64_t(len) + 3) & ~uint64_t(3);
    // The bound allows one copy of the file plus a header and up to 4 padding bytes per table; a
    // face whose tables point at the same bytes many times is refused before any allocation.
    if (total > file.size() + headerSize + 4 * uint64_t(numTables)) return {};
  }

  // Copies the face's header and directory; each directory offset is then rewritten to point into
  // the new file.
  std::string out(file.substr(face, headerSize));
  out.reserve(total);
  size_t headAt = 0;
  for (size_t i = 0; i < numTables; ++i) {
    // r indexes the copied directory in `out`, which starts at 0, not at `face`.
    const size_t r = 12 + i * 16;
    const uint32_t off = U32(out, r + 8), len = U32(out, r + 12);
    // Remembers where head's data starts in `out`; len >= 12 makes sure the field at offset 8 lies
    // inside it.
    if (out.compare(r, 4, "head") == 0 && len >= 12) headAt = out.size();
    // Table checksums are left as they are, because each table's bytes are copied unchanged.
    Put32(out, r + 8, static_cast<uint32_t>(out.size()));
    out.append(file.substr(off, len));
    out.append((4 - len % 4) % 4, '\0');
  }
  if (headAt) {  // the whole-file checksum is stored in head, over the new file
    // The field is zeroed before summing and then set so that the whole file sums to 0xB1B0AFBA.
    Put32(out, headAt + 8, 0);
    Put32(out, headAt + 8, 0xB1B0AFBAu - CheckSum(out));
  }
  return out;
}

std::string AssembleFont(uint32_t version, std::vector<std::pair<std::string, std::string>> tables) {
  // The directory's 16-bit count caps the number of tables, and a table too large to pad within 32
  // bits is refused.
  if (tables.empty() || tables.size() > 0xFFFF) return {};
  for (const auto& t : tables)
    if (t.first.size() != 4 || t.second.size() > 0xFFFFFFF0u) return {};
  // Readers find tables by binary search over the tags.
  std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const uint16_t n = static_cast<uint16_t>(tables.size());
  uint16_t selector = 0;
  while ((2u << selector) <= n) ++selector;
  const uint16_t range = static_cast<uint16_t>(16u << selector);
  std::string out(12 + size_t(n) * 16, '\0');
  Put32(out, 0, version);
  Put16(out, 4, n);
  Put16(out, 6, range);
  Put16(out, 8, selector);
  Put16(out, 10, static_cast<uint16_t>(n * 16 - range));
  size_t headAt = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto& [tag, data] = tables[i];
    const size_t r = 12 + i * 16;
    std::string_view body = data;
    // Offsets are written as `out` grows, so each table starts on a four-byte boundary after the
    // previous table's padding.
    if (tag == "head" && data.size() >= 12) headAt = out.size();
    out.replace(r, 4, tag);
    Put32(out, r + 8, static_cast<uint32_t>(out.size()));
    Put32(out, r + 12, static_cast<uint32_t>(data.size()));
    out.append(body);
    out.append((4 - data.size() % 4) % 4, '\0');
    if (tag == "head" && headAt) Put32(out, headAt + 8, 0);  // counted as 0 in its checksum
    // The table checksum covers the data plus its zero padding, which is the last padded block
    // appended.
    Put32(out, r + 4, CheckSum(std::string_view(out).substr(out.size() - ((data.size() + 3) & ~size_t(3)))));
  }
  // Set last, after every table and checksum is written, so that the whole file sums to
  // 0xB1B0AFBA.
  if (headAt) Put32(out, headAt + 8, 0xB1B0AFBAu - CheckSum(out));
  return out;
}

}  // namespace tovel
