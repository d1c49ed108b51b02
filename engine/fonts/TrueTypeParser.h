// Reading TrueType (sfnt) font files held in memory.
//
// The parser reads the offset table, the table directory and, from the tables
// head, maxp, hhea, hmtx, post, loca and cmap, the values the font code uses.
// Font files reach it from the system and from PDF files alike, so every
// offset, count and length is checked against the data before it is used:
// hostile input makes Parse return false; it never reads out of bounds, loops
// without end or allocates more than a small multiple of the input.
// Accessors never throw; before a successful Parse they give zeros and empty
// lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovel {

class TPDFTrueTypeParser {
public:
  // Stop after the table directory (no table is read).
  bool OnlyTables = false;

  // Reads the font. Accepted offset-table versions: 1.0, "true", "typ1" and
  // "OTTO"; anything else (a collection included) gives false. The parser
  // keeps no reference to `font`.
  bool Parse(std::string_view font);

  struct TTable {
    std::string Tag;
    uint32_t CheckSum = 0, Offset = 0, Length = 0;
    uint32_t OffsetFieldPos = 0;  // where this table's offset field stands in the file
  };
  const std::vector<TTable>& Tables() const { return FTables; }
  // The first directory entry with that tag, or nullptr.
  const TTable* FindTable(std::string_view tag) const;

  // Offset table.
  uint32_t Version() const { return FVersion; }
  uint16_t NumTables() const { return FNumTables; }
  uint16_t SearchRange() const { return FSearchRange; }
  uint16_t EntrySelector() const { return FEntrySelector; }
  uint16_t RangeShift() const { return FRangeShift; }

  // head
  uint16_t UnitsPerEm() const { return FUnitsPerEm; }
  int16_t XMin() const { return FXMin; }
  int16_t YMin() const { return FYMin; }
  int16_t XMax() const { return FXMax; }
  int16_t YMax() const { return FYMax; }
  int16_t IndexToLocFormat() const { return FIndexToLocFormat; }
  // maxp
  uint16_t NumGlyphs() const { return FNumGlyphs; }
  // hhea
  int16_t Ascender() const { return FAscender; }
  int16_t Descender() const { return FDescender; }
  int16_t LineGap() const { return FLineGap; }
  uint16_t AdvanceWidthMax() const { return FAdvanceWidthMax; }
  uint16_t NumberOfHMetrics() const { return FNumberOfHMetrics; }
  // hmtx: glyphs past the last long metric take its advance; 0 without hmtx.
  uint16_t AdvanceWidth(uint32_t glyph) const;
  // post
  double ItalicAngle() const { return FItalicAngle; }
  bool IsFixedPitch() const { return FIsFixedPitch; }
  // loca/glyf: the glyph's bytes as an offset into the glyf table and a
  // length; false for a glyph out of range or a decreasing loca entry.
  bool GlyphRange(uint32_t glyph, uint32_t& offset, uint32_t& length) const;
  bool HasGlyphOutlines() const { return !FLoca.empty(); }

  // One cmap encoding record, with its mapping for formats 0, 4 and 6 as
  // parallel arrays (codes that map to glyph 0 are left out). Other formats
  // keep empty arrays.
  struct TCmap {
    uint16_t Platform = 0, Encoding = 0, Format = 0;
    std::vector<uint32_t> Codes;
    std::vector<uint16_t> Glyphs;
  };
  const std::vector<TCmap>& Cmaps() const { return FCmaps; }
  // The last record with that platform and encoding, or -1.
  int FindCmap(uint16_t platform, uint16_t encoding) const;

private:
  bool ReadDirectory(std::string_view font);
  bool ReadHead(std::string_view font);
  bool ReadMaxp(std::string_view font);
  bool ReadHhea(std::string_view font);
  bool ReadHmtx(std::string_view font);
  bool ReadPost(std::string_view font);
  bool ReadLoca(std::string_view font);
  bool ReadCmap(std::string_view font);
  bool ReadSubtable(std::string_view cmap, uint32_t offset, TCmap& out, size_t& budget);
  // The table's bytes, or an empty view when it is absent.
  std::string_view TableData(std::string_view font, std::string_view tag) const;

  uint32_t FVersion = 0;
  uint16_t FNumTables = 0, FSearchRange = 0, FEntrySelector = 0, FRangeShift = 0;
  std::vector<TTable> FTables;
  uint16_t FUnitsPerEm = 0;
  int16_t FXMin = 0, FYMin = 0, FXMax = 0, FYMax = 0, FIndexToLocFormat = 0;
  uint16_t FNumGlyphs = 0;
  int16_t FAscender = 0, FDescender = 0, FLineGap = 0;
  uint16_t FAdvanceWidthMax = 0, FNumberOfHMetrics = 0;
  std::vector<uint16_t> FAdvances;
  double FItalicAngle = 0;
  bool FIsFixedPitch = false;
  std::vector<uint32_t> FLoca;  // NumGlyphs + 1 offsets into glyf, or empty
  std::vector<TCmap> FCmaps;
};

// A standalone font made from face `index` of a TrueType collection ("ttcf"):
// the face's tables copied behind a new directory, offsets rebased, each table
// 4-byte aligned, head's checksum adjustment recomputed. A plain sfnt is
// returned as it is. Empty on any inconsistency (index out of range, a table
// outside the file, tables adding up to more than the file).
std::string ExtractCollectionFace(std::string_view file, int index);

// A font file of the given sfnt version holding `tables` (tag, bytes): the
// directory sorted by tag with its search fields, each table 4-byte aligned
// with its checksum, head's checksum adjustment computed. Empty for no
// tables, more than 65535 or a tag that is not four bytes.
std::string AssembleFont(uint32_t version, std::vector<std::pair<std::string, std::string>> tables);

}  // namespace tovel
