/*
 * Turns a UTF-16 password into the byte strings the key algorithms hash, and decodes UTF-8 back to
 * UTF-16. Each encoder first runs the text through CodePoints, which joins surrogate pairs and
 * turns lone surrogates into U+FFFD. It then maps each code point through a fixed rule or a lookup
 * table: Windows-1252, PDFDocEncoding or UTF-8. SASLprepMapped drops or replaces characters before
 * encoding to UTF-8. PasswordCandidates picks the encoders for a revision and keeps their results
 * in order, without duplicates.
 */
#include "security/PasswordText.h"

#include "security/StandardKeys.h"

#include <algorithm>
#include <cstdint>

namespace tovel::security {

namespace {

// Windows-1252 bytes 0x80..0x9F. The five codes the code page leaves undefined map to the C1
// control of the same value, as Windows' own conversion does.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// PDFDocEncoding bytes that differ from Latin-1: 0x18..0x1F and 0x80..0xA0 (0x9F is undefined).
constexpr char16_t kPdfDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// Index is the byte minus 0x80, across 33 entries for 0x80..0xA0: U+20AC sits at index 32, byte
// 0xA0. The 0xFFFD entry marks the undefined 0x9F.
constexpr char16_t kPdfDoc80[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                    0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                    0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                    0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

// Code points of the text, with unpaired surrogates as U+FFFD.
std::u32string CodePoints(std::u16string_view text) {
  std::u32string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char16_t c = text[k];
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      out += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (text[k + 1] - 0xDC00));
      ++k;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += U'\uFFFD';
    } else {
      out += c;
    }
  }
  return out;
}

void AppendUTF8(std::string& out, char32_t cp) {
  // Input never holds surrogates, because CodePoints has already replaced them. Example: U+20AC
  // becomes E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string UTF8(const std::u32string& cps) {
  std::string out;
  for (char32_t cp : cps) AppendUTF8(out, cp);
  return out;
}

// RFC 3454 table B.1: "commonly mapped to nothing".
bool MappedToNothing(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) || (c >= 0x200B && c <= 0x200D) ||
         c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

// RFC 3454 table C.1.2: non-ASCII space characters.
bool NonAsciiSpace(char32_t c) {
  return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000;
}

void AddUnique(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

std::string ToWindows1252(std::u16string_view text) {
  std::string out;
  for (char32_t c : CodePoints(text)) {
    // C1 code points U+0080..U+009F only pass when the table lists them; U+0081 maps to 0x81, but
    // U+0080 becomes "?".
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    const auto* hit = std::find(std::begin(kCp1252High), std::end(kCp1252High), c);
    out += hit != std::end(kCp1252High) ? static_cast<char>(0x80 + (hit - kCp1252High)) : '?';
  }
  return out;
}

std::string ToPDFDocEncoding(std::u16string_view text) {
  std::string out;
  for (char32_t c : CodePoints(text)) {
    // 0x7F, U+00A0 and U+00AD are left out of the pass-through because PDFDocEncoding gives those
    // bytes other meanings; they fall to the tables or to "?".
    if (c < 0x18 || (c >= 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xFF && c != 0xAD)) {
      out += static_cast<char>(c);
      continue;
    }
    char mapped = '?';
    // Keeps U+FFFD from matching the table's placeholder for 0x9F, so it becomes "?".
    if (c != 0xFFFD) {
      if (const auto* hit = std::find(std::begin(kPdfDoc18), std::end(kPdfDoc18), c); hit != std::end(kPdfDoc18))
        mapped = static_cast<char>(0x18 + (hit - kPdfDoc18));
      else if (const auto* hit80 = std::find(std::begin(kPdfDoc80), std::end(kPdfDoc80), c);
               hit80 != std::end(kPdfDoc80))
        mapped = static_cast<char>(0x80 + (hit80 - kPdfDoc80));
    }
    out += mapped;
  }
  return out;
}

std::string ToUTF8(std::u16string_view text) { return UTF8(CodePoints(text)); }

std::u16string FromUTF8(std::string_view s) {
  std::u16string out;
  std::size_t k = 0;
  auto cont = [&](std::size_t at) { return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80; };
  while (k < s.size()) {
    const auto b = static_cast<unsigned char>(s[k]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b < 0xE0 && cont(k + 1)) {
      cp = ((b & 0x1F) << 6) | (s[k + 1] & 0x3F);
      len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(k + 1) && cont(k + 2)) {
      cp = ((b & 0x0F) << 12) | ((s[k + 1] & 0x3F) << 6) | (s[k + 2] & 0x3F);
      len = 3;
      // Overlong three-byte forms and encoded surrogates still use up all three bytes, but give
      // U+FFFD.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if (b >= 0xF0 && b < 0xF5 && cont(k + 1) && cont(k + 2) && cont(k + 3)) {
      cp = ((b & 0x07) << 18) | ((s[k + 1] & 0x3F) << 12) | ((s[k + 2] & 0x3F) << 6) | (s[k + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    k += len;
  }
  return out;
}

std::string SASLprepMapped(std::u16string_view text) {
  std::u32string mapped;
  for (char32_t c : CodePoints(text)) {
    // U+200B appears in both tables; it is tested here first, so it is dropped rather than turned
    // into a space.
    if (MappedToNothing(c)) continue;
    mapped += NonAsciiSpace(c) ? U' ' : c;
  }
  return UTF8(mapped);
}

std::vector<std::string> PasswordCandidates(std::u16string_view password, int R) {
  std::vector<std::string> list;
  if (R >= 5) {
    // SASLprep comes first as the more likely form. For a plain ASCII password both entries match
    // and AddUnique keeps one.
    AddUnique(list, SASLprepMapped(password).substr(0, kMaxPasswordBytesR6));
    AddUnique(list, ToUTF8(password).substr(0, kMaxPasswordBytesR6));
  } else {
    // Order gives the try order. An ASCII password encodes the same in all three, leaving one
    // candidate; the empty password leaves one empty string.
    AddUnique(list, ToWindows1252(password));
    AddUnique(list, ToPDFDocEncoding(password));
    AddUnique(list, ToUTF8(password));
  }
  return list;
}

}  // namespace tovel::security
