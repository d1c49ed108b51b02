/*
 * Builds the code tables of simple fonts. BaseEncodingUnicodes gives a shared static table.
 * ParseDifferences splits a Differences array into (code, name) pairs. GlyphNameToUnicode maps
 * each name through the glyph list or its "uni", "u" and "C" spellings. BuildSimpleEncoding chains
 * these three: it copies the base table, overwrites one code for each parsed pair, then scans for
 * the lowest and highest code that carries a character.
 */
#include "fonts/Encodings.h"

#include <algorithm>
#include <cstddef>

#include "fonts/FontDataTables.h"
#include "objects/PDFParser.h"

namespace tovel {

namespace {

using namespace fontdata;

// Copies a C array into a std::array so that the static tables of BaseEncodingUnicodes can be
// returned by reference.
std::array<char16_t, 256> ToArray(const char16_t (&table)[256]) {
  std::array<char16_t, 256> out{};
  std::copy(std::begin(table), std::end(table), out.begin());
  return out;
}

// Value of text made only of uppercase hex digits (the AGL spells uni and u values so); -1 otherwise.
long UpperHexValue(std::string_view text) {
  // Empty text gives 0, but the callers' length checks always leave 4 to 6 digits, so the value
  // always fits a long; "20AC" gives 0x20AC.
  long value = 0;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return -1;
    value = value * 16 + PDFHexDigitValue(c);
  }
  return value;
}

char16_t BmpCharacter(long value) {
  // Turns an out-of-range value into 0. It rejects both surrogate halves and anything beyond the
  // BMP, so "u1F600" (0x1F600) gives 0 and -1 from UpperHexValue also gives 0.
  if (value < 0 || value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return static_cast<char16_t>(value);
}

// The current code a numeric token sets: an integer gives its value (saturated far outside
// 0..255), a real or malformed number gives -1, so that the names after it are dropped.
long NumberTokenCode(std::string_view token) {
  // The token must not be empty, since token[0] is read first; the parser always passes at least
  // one character. A lone sign gives -1.
  std::size_t i = 0;
  bool negative = false;
  if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
  if (i == token.size()) return -1;
  long value = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return -1;
    // Capping at 2^20 keeps a long run of digits from overflowing while still leaving it outside
    // 0..255. A negative value such as "-5" also makes later names be dropped.
    value = std::min<long>(value * 10 + (token[i] - '0'), 1L << 20);
  }
  return negative ? -value : value;
}

}  // namespace

const std::array<char16_t, 256>& BaseEncodingUnicodes(TBaseEncoding base) {
  static const std::array<char16_t, 256> kWinAnsi = ToArray(kWinAnsiUnicodes);
  static const std::array<char16_t, 256> kMacRoman = ToArray(kMacRomanUnicodes);
  return base == TBaseEncoding::MacRoman ? kMacRoman : kWinAnsi;
}

char16_t GlyphNameToUnicode(std::string_view name) {
  if (name.empty()) return 0;
  const TGlyphListEntry* begin = kGlyphList;
  const TGlyphListEntry* end = kGlyphList + kGlyphListSize;
  // The binary search depends on kGlyphList being sorted in byte order. A listed name wins over
  // the uni, u and C spellings below.
  auto it = std::lower_bound(begin, end, name, [](const TGlyphListEntry& e, std::string_view n) { return e.Name < n; });
  if (it != end && it->Name == name) return it->Unicode;

  if (name.size() == 7 && name.starts_with("uni")) return BmpCharacter(UpperHexValue(name.substr(3)));
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') return BmpCharacter(UpperHexValue(name.substr(1)));
  // "C65" gives 65. The value saturates at 0x10000 so that an overlong number gives 0 instead of
  // wrapping, and the size check keeps a bare "C" out.
  if (name.size() > 1 && name[0] == 'C') {
    long value = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return 0;
      value = std::min<long>(value * 10 + (c - '0'), 0x10000);
    }
    return value <= 0xFFFF ? static_cast<char16_t>(value) : 0;
  }
  return 0;
}

std::vector<std::pair<uint8_t, std::string>> ParseDifferences(std::string_view text) {
  std::vector<std::pair<uint8_t, std::string>> out;
  long code = -1;  // no current code until the first integer
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (IsPDFWhiteSpace(c) || c == '[' || c == ']') {
      ++i;
    } else if (c == '%') {  // comment to the end of the line
      while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    } else if (c == '(') {  // literal string, skipped whole so its contents are not read as names
      // Counts nested parentheses, and a backslash skips the next character, so an escaped paren
      // does not close the string. An unclosed string consumes the rest of the text.
      int depth = 0;
      for (; i < text.size(); ++i) {
        if (text[i] == '\\') {
          ++i;
        } else if (text[i] == '(') {
          ++depth;
        } else if (text[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else if (c == '/') {
      std::size_t start = ++i;
      while (i < text.size() && !IsPDFWhiteSpace(text[i]) && !IsPDFDelimiter(text[i])) ++i;
      // With "[ 254 /a /b /c ]", /a goes to 254 and /b to 255. The code then stops at 256, so /c
      // and any later names are dropped without the counter growing further.
      if (code >= 0 && code <= 255)
        out.emplace_back(static_cast<uint8_t>(code), DecodePDFNameEscapes(text.substr(start, i - start)));
      if (code >= 0) code = std::min<long>(code + 1, 256);
    } else if (c == '<' && text.substr(i, 2) != "<<") {  // hex string, skipped whole
      // A hex string with no closing '>' ends the parse.
      std::size_t close = text.find('>', i);
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else if (IsPDFDelimiter(c)) {
      ++i;
    } else {
      std::size_t start = i;
      while (i < text.size() && !IsPDFWhiteSpace(text[i]) && !IsPDFDelimiter(text[i])) ++i;
      std::string_view token = text.substr(start, i - start);
      // The character test is loose: "1.5" or "+-" pass it, and NumberTokenCode then gives them
      // -1.
      bool numeric = token.find_first_not_of("+-.0123456789") == std::string_view::npos;
      if (numeric) code = NumberTokenCode(token);  // other tokens (keywords, junk) are skipped
    }
  }
  return out;
}

TSimpleEncoding BuildSimpleEncoding(TBaseEncoding base, std::string_view differences) {
  TSimpleEncoding result;
  result.Unicode = BaseEncodingUnicodes(base);
  // Pairs are applied in order, so a later name for the same code wins. An unknown name writes 0,
  // which removes the base glyph at that code.
  for (const auto& [code, name] : ParseDifferences(differences)) result.Unicode[code] = GlyphNameToUnicode(name);
  // Zero marks a code with no character. If every code is 0, FirstCode and LastCode stay -1.
  for (int code = 0; code < 256; ++code) {
    if (result.Unicode[static_cast<size_t>(code)] == 0) continue;
    if (result.FirstCode < 0) result.FirstCode = code;
    result.LastCode = code;
  }
  return result;
}

}  // namespace tovel
