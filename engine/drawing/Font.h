#pragma once
// TPDFFont: one PDF font resource of a document, with what text drawing needs to encode and
// measure text in it: the encoding map from UTF-16 units to the codes written in content
// streams, glyph widths and vertical metrics.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovel {

enum TPDFFontType : uint8_t {
  ftUnknown = 0,
  ftStandard = 1,
  ftTrueTypeRef = 2,
  ftTrueTypeEmbed = 3,
  ftPackaged = 4,
  ftType1 = 5,
  ftSubset = 6,
  ftType3 = 7,
  ftType1CID = 8,
  ftTrueTypeCID = 9,
  ftCJK = 10
};

// Encoding map: sections keyed by (input size, target size). Input size 2 means a UTF-16 unit.
// Adding a code already present inserts a further entry after the existing ones; lookups take
// the first, so a character present at two codes is written with the one added first.
class TCorvidPDFLibraryCMap {
public:
  void AddMapping(int InputSize, uint32_t Code, std::string Target);
  bool Contains(int InputSize, uint32_t Code) const;
  // The target of Code; failing that the target of the space, in the first section that holds
  // either; else, for input size 2, the code's two bytes high first; else empty.
  std::string MapToBytes(int InputSize, uint32_t Code) const;
  void AddCodespaceRange(uint32_t Low, uint32_t High, int ByteCount);
  void Clear();
  bool Identity = false;

private:
  struct TSection {
    int InputSize;
    size_t TargetSize;
    std::vector<std::pair<uint32_t, std::string>> Entries;  // in input order, stable for equal codes
    const std::string* Find(uint32_t Code) const;
  };
  std::vector<TSection> FSections;
  struct TRange {
    uint32_t Low, High;
    int Bytes;
  };
  std::vector<TRange> FCodespace;
};

// Widths by UTF-16 unit, sorted on first lookup after an addition.
class TFolioWidthLookup {
public:
  void Add(char16_t Code, int32_t Width);
  int32_t Lookup(char16_t Code);  // 0 when absent
  int32_t Count() const { return static_cast<int32_t>(FCharacterCodes.size()); }

private:
  void Sort();
  std::vector<char16_t> FCharacterCodes;
  std::vector<int32_t> FWidths;
  bool FSorted = true;
};

struct TFontBox {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TPDFFont {
public:
  std::string FName;      // resource name: "FolioF" + tag
  std::string FFontName;  // the name the font was asked for (subsets: "ABCDEF+" + request)
  int32_t FObjNum = 0;    // the font dictionary (the Type0 dictionary for a CID font)
  TPDFFontType FFontType = ftUnknown;
  bool FCompress = false;
  bool FIsEmbedded = false;
  bool FIsSubsetted = false;
  std::vector<int32_t> Widths;  // from FirstChar, 1/1000 em
  int FirstChar = 0, LastChar = -1;
  int FAscent = 0, FDescent = 0, FInternalLeading = 0, FExternalLeading = 0, FHeight = 0, FAveCharWidth = 0;
  TFontBox FBound;
  std::vector<std::pair<uint32_t, int32_t>> KernPairs;  // first * 65536 + second, sorted
  TCorvidPDFLibraryCMap FEncodingCMap;
  TFolioWidthLookup FWidthLookup;
  std::string FCIDSystemInfo;
  // Subsets that may grow: the options they were made with and the characters they hold.
  bool FCanUpdate = false, FAutoUpdate = false;
  int FOriginalOptions = 0;
  std::u16string FCurrentSubsetChars;
  // Grows the subset by characters not yet in it (fonts that allow it); set by the maker.
  std::function<bool(TPDFFont&, std::u16string_view)> OnExtendSubset;

  // The text as drawn: units the encoding cannot express are dropped (a no-break space stays);
  // CID fonts keep every unit. Subsets that grow automatically take the new characters first.
  std::u16string FixWideText(std::u16string_view Text);
  // The codes of the text, one or two bytes per unit as the encoding map says.
  std::string GetCharacterCodes(std::u16string_view Text) const;
  // Width of a unit in 1/1000 em (a no-break space measures as a space).
  int32_t CharWidth(char16_t C);
  bool CharacterExists(char16_t C) const;
  int32_t GetKernAmount(char16_t First, char16_t Second) const;
};

}  // namespace tovel
