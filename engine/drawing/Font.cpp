// Font resources: the encoding map, the width lookup and the text operations of a font.
#include "drawing/Font.h"

#include <algorithm>

namespace tovel {

// ---- Encoding map ---------------------------------------------------------------------------------

const std::string* TCorvidPDFLibraryCMap::TSection::Find(uint32_t Code) const {
  // Entries are sorted by code, and lower_bound finds the first of equal codes, which is the one
  // added earliest.
  auto it =
      std::lower_bound(Entries.begin(), Entries.end(), Code, [](const auto& e, uint32_t c) { return e.first < c; });
  return it != Entries.end() && it->first == Code ? &it->second : nullptr;
}

void TCorvidPDFLibraryCMap::AddMapping(int InputSize, uint32_t Code, std::string Target) {
  TSection* section = nullptr;
  for (TSection& s : FSections)
    if (s.InputSize == InputSize && s.TargetSize == Target.size()) section = &s;
  // One section per pair of input size and target length; a new one is made only when no section
  // matches.
  if (!section) section = &FSections.emplace_back(TSection{InputSize, Target.size(), {}});
  // After every entry of the same code, so the first one added keeps answering.
  auto at = std::upper_bound(section->Entries.begin(), section->Entries.end(), Code,
                             [](uint32_t c, const auto& e) { return c < e.first; });
  section->Entries.insert(at, {Code, std::move(Target)});
}

bool TCorvidPDFLibraryCMap::Contains(int InputSize, uint32_t Code) const {
  // An identity map contains every code, so its sections are not consulted.
  if (Identity) return true;
  for (const TSection& s : FSections)
    if (s.InputSize == InputSize && s.Find(Code)) return true;
  return false;
}

std::string TCorvidPDFLibraryCMap::MapToBytes(int InputSize, uint32_t Code) const {
  // Sections are tried in order. A section that lacks the code but maps the space answers with the
  // space's bytes, so later sections are never reached for that code.
  for (const TSection& s : FSections) {
    if (s.InputSize != InputSize) continue;
    if (const std::string* t = s.Find(Code)) return *t;
    if (const std::string* space = s.Find(32)) return *space;
  }
  // When no section answers, a 2-byte code is written high byte first: 0x4E2D gives the bytes 0x4E
  // and 0x2D.
  if (InputSize == 2) return {static_cast<char>((Code >> 8) & 0xFF), static_cast<char>(Code & 0xFF)};
  return {};
}

void TCorvidPDFLibraryCMap::AddCodespaceRange(uint32_t Low, uint32_t High, int ByteCount) {
  FCodespace.push_back({Low, High, ByteCount});
}

void TCorvidPDFLibraryCMap::Clear() {
  FSections.clear();
  FCodespace.clear();
  // Clearing also drops identity mode, so the map then contains nothing.
  Identity = false;
}

// ---- Width lookup ---------------------------------------------------------------------------------

void TFolioWidthLookup::Add(char16_t Code, int32_t Width) {
  FCharacterCodes.push_back(Code);
  FWidths.push_back(Width);
  // Entries are appended unsorted; the flag defers sorting to the next Lookup.
  FSorted = false;
}

void TFolioWidthLookup::Sort() {
  std::vector<size_t> order(FCharacterCodes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorting by index keeps the codes and widths paired; the stable sort leaves equal codes in the
  // order they were added, so Lookup returns the first one's width.
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return FCharacterCodes[a] < FCharacterCodes[b]; });
  std::vector<char16_t> codes(order.size());
  std::vector<int32_t> widths(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    codes[i] = FCharacterCodes[order[i]];
    widths[i] = FWidths[order[i]];
  }
  FCharacterCodes = std::move(codes);
  FWidths = std::move(widths);
  FSorted = true;
}

int32_t TFolioWidthLookup::Lookup(char16_t Code) {
  // Lookup sorts lazily, which is why it cannot be const.
  if (!FSorted) Sort();
  auto it = std::lower_bound(FCharacterCodes.begin(), FCharacterCodes.end(), Code);
  if (it == FCharacterCodes.end() || *it != Code) return 0;
  return FWidths[static_cast<size_t>(it - FCharacterCodes.begin())];
}

// ---- Text operations ------------------------------------------------------------------------------

std::u16string TPDFFont::FixWideText(std::u16string_view Text) {
  // The subset grows first, so characters it newly takes pass the encoding check below.
  if (FAutoUpdate && OnExtendSubset) OnExtendSubset(*this, Text);
  if (FFontType == ftTrueTypeCID) return std::u16string(Text);
  std::u16string out;
  out.reserve(Text.size());
  for (char16_t c : Text)
    if (c == 0x00A0 || FEncodingCMap.Contains(2, c)) out.push_back(c);
  return out;
}

std::string TPDFFont::GetCharacterCodes(std::u16string_view Text) const {
  std::string out;
  out.reserve(Text.size() * 2);
  // Each unit adds one or two bytes, which may be the space's code or the unit's raw two bytes
  // when the map lacks it.
  for (char16_t c : Text) out += FEncodingCMap.MapToBytes(2, c);
  return out;
}

int32_t TPDFFont::CharWidth(char16_t C) {
  if (C == 0x00A0) C = 0x20;
  // A filled width table keyed by unit takes precedence over the code-based Widths.
  if (FWidthLookup.Count() > 0) return FWidthLookup.Lookup(C);
  // For CID fonts Widths is indexed directly by the UTF-16 unit.
  if (FFontType == ftTrueTypeCID) return C < Widths.size() ? Widths[C] : 0;
  const std::string code = FEncodingCMap.MapToBytes(2, C);
  if (code.empty()) return 0;
  // Simple fonts index by the first code byte minus FirstChar: code 65 with FirstChar 32 reads
  // Widths[33]; anything out of range measures 0.
  const int index = static_cast<uint8_t>(code[0]) - FirstChar;
  if (index < 0 || static_cast<uint8_t>(code[0]) > LastChar || index >= static_cast<int>(Widths.size())) return 0;
  return Widths[static_cast<size_t>(index)];
}

bool TPDFFont::CharacterExists(char16_t C) const { return FFontType == ftTrueTypeCID || FEncodingCMap.Contains(2, C); }

int32_t TPDFFont::GetKernAmount(char16_t First, char16_t Second) const {
  // The pair key packs both units: 0x41 followed by 0x56 gives 0x00410056; the binary search needs
  // KernPairs sorted by that key.
  const uint32_t key = static_cast<uint32_t>(First) * 65536u + Second;
  auto it =
      std::lower_bound(KernPairs.begin(), KernPairs.end(), key, [](const auto& p, uint32_t k) { return p.first < k; });
  return it != KernPairs.end() && it->first == key ? it->second : 0;
}

}  // namespace tovel
