// Font data tables, checked against independent sources where one exists: the AFM files of the
// metric-compatible URW fonts (read here, not through the generator) and glibc's iconv converters.
#include <iconv.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fonts/CodePages.h"
#include "fonts/Encodings.h"
#include "fonts/StandardFonts.h"

namespace tovel {
namespace {

const char* const kAfmDir = "/usr/share/fonts/type1/urw-base35/";

struct TAfm {
  std::map<std::string, int> WidthByName;
  std::map<int, std::string> NameByCode;
};

// Reads the character metrics of an AFM file ("C code ; WX width ; N name ;").
TAfm ReadAfm(const std::string& file) {
  TAfm afm;
  std::ifstream in(kAfmDir + file);
  EXPECT_TRUE(in.good()) << file;
  static const std::regex kLine(R"(^C (-?\d+) ; WX (\d+) ; N (\S+) ;)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, kLine)) continue;
    afm.WidthByName[m[3]] = std::stoi(m[2]);
    if (std::stoi(m[1]) >= 0) afm.NameByCode[std::stoi(m[1])] = m[3];
  }
  return afm;
}

// Decodes one byte with iconv; -1 when iconv has no character for it.
int IconvByte(const char* charset, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-16LE", charset);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[8];
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t inLeft = 1, outLeft = sizeof out;
  size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  // CP1255 and CP1258 hold a base letter back for a combining mark until flushed.
  if (r != static_cast<size_t>(-1)) iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || sizeof out - outLeft != 2) return -1;
  return out[0] | (out[1] << 8);
}

// ------------------------------------------------------------------ standard fonts

TEST(StandardFonts, NamesRangesAndUnknownIds) {
  const char* names[] = {"Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
                         "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
                         "Times-Roman", "Times-Bold",     "Times-Italic",          "Times-BoldItalic",
                         "Symbol",      "ZapfDingbats"};
  for (int id = 0; id < 14; ++id) {
    const TStandardFontInfo* font = StandardFont(id);
    ASSERT_NE(font, nullptr) << id;
    EXPECT_EQ(font->BaseFont, names[id]);
    EXPECT_EQ(font->WinAnsi, id < 12) << id;
    EXPECT_EQ(font->FirstChar, id < 12 ? 24 : 32) << id;
    EXPECT_EQ(font->LastChar, id < 12 ? 255 : 254) << id;
    EXPECT_EQ(font->Widths.size(), size_t(font->LastChar - font->FirstChar + 1)) << id;
  }
  EXPECT_EQ(StandardFont(-1), nullptr);
  EXPECT_EQ(StandardFont(14), nullptr);
  const TStandardFontInfo& helvetica = *StandardFont(4);
  EXPECT_EQ(StandardFontWidth(helvetica, 23), 0);
  EXPECT_EQ(StandardFontWidth(helvetica, 256), 0);
  EXPECT_EQ(helvetica.BoxLeft, -166);
  EXPECT_EQ(helvetica.BoxTop, 931);
  EXPECT_EQ(helvetica.Descent, -212);
}

TEST(StandardFonts, PublishedExampleWidths) {
  struct TCase {
    int Font;
    int Code;
    int Width;
  } cases[] = {
      {4, ' ', 278},
      {4, 'A', 667},
      {4, 'a', 556},
      {4, 'W', 944},
      {8, ' ', 250},
      {8, 'A', 722},
      {8, 'a', 444},
      {5, 'A', 722},
      // WinAnsi edge codes: the euro, OE, the no-break space measured as a space, empty codes.
      {4, 128, 556},
      {4, 140, 1000},
      {4, 160, 278},
      {8, 160, 250},
      {4, 173, 0},
      {4, 127, 0},
      {4, 129, 0},
      {4, 24, 0},
      {4, 31, 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(StandardFontWidth(*StandardFont(c.Font), c.Code), c.Width) << c.Font << " code " << c.Code;
}

// Courier is 600 wherever WinAnsi places a glyph (and at 160), 0 elsewhere, in all four styles.
TEST(StandardFonts, CourierIsMonospacedOverWinAnsi) {
  const auto& win = BaseEncodingUnicodes(TBaseEncoding::WinAnsi);
  for (int id = 0; id < 4; ++id)
    for (int code = 24; code <= 255; ++code)
      EXPECT_EQ(StandardFontWidth(*StandardFont(id), code),
                win[static_cast<size_t>(code)] != 0 || code == 160 ? 600 : 0)
          << id << " code " << code;
}

// Widths of the text fonts at glyphs whose WinAnsi code is known, read from the AFM files.
TEST(StandardFonts, TextFontWidthsMatchAfm) {
  const char* afms[] = {"NimbusMonoPS-Regular",  "NimbusMonoPS-Bold",  "NimbusMonoPS-BoldItalic",
                        "NimbusMonoPS-Italic",   "NimbusSans-Regular", "NimbusSans-Bold",
                        "NimbusSans-BoldItalic", "NimbusSans-Italic",  "NimbusRoman-Regular",
                        "NimbusRoman-Bold",      "NimbusRoman-Italic", "NimbusRoman-BoldItalic"};
  const std::pair<int, const char*> glyphs[] = {
      {32, "space"},     {39, "quotesingle"}, {45, "hyphen"},     {65, "A"},   {96, "grave"},
      {119, "w"},        {128, "Euro"},       {131, "florin"},    {140, "OE"}, {142, "Zcaron"},
      {149, "bullet"},   {153, "trademark"},  {166, "brokenbar"}, {181, "mu"}, {183, "periodcentered"},
      {215, "multiply"}, {222, "Thorn"},      {255, "ydieresis"}};
  for (int id = 0; id < 12; ++id) {
    TAfm afm = ReadAfm(std::string(afms[id]) + ".afm");
    for (auto [code, name] : glyphs)
      EXPECT_EQ(StandardFontWidth(*StandardFont(id), code), afm.WidthByName[name]) << afms[id] << " " << name;
  }
}

// Symbol and ZapfDingbats: every code 32..254 against the AFM's own encoding; the Symbol clone keeps
// the apple logo at 128, where the Symbol encoding has it at 240.
TEST(StandardFonts, SymbolicFontWidthsMatchAfmEncoding) {
  for (auto [id, file] : {std::pair{12, "StandardSymbolsPS.afm"}, std::pair{13, "D050000L.afm"}}) {
    TAfm afm = ReadAfm(file);
    if (id == 12) {
      ASSERT_EQ(afm.NameByCode[128], "apple");
      afm.NameByCode.erase(128);
      afm.NameByCode[240] = "apple";
    }
    for (int code = 32; code <= 254; ++code) {
      auto it = afm.NameByCode.find(code);
      int expected = it == afm.NameByCode.end() ? 0 : afm.WidthByName[it->second];
      EXPECT_EQ(StandardFontWidth(*StandardFont(id), code), expected) << file << " code " << code;
    }
  }
}

TEST(StandardFonts, SymbolEncoding) {
  auto symbol = SymbolEncoding();
  ASSERT_EQ(symbol.size(), 189u);
  std::map<char16_t, int> byUnicode;
  std::set<int> codes;
  for (const TCodeMapping& m : symbol) {
    EXPECT_TRUE(byUnicode.emplace(m.Unicode, m.Code).second) << int(m.Unicode);
    EXPECT_TRUE(codes.insert(m.Code).second) << int(m.Code);
    EXPECT_NE(StandardFontWidth(*StandardFont(12), m.Code), 0) << int(m.Code);  // a glyph stands there
  }
  const std::pair<char16_t, int> cases[] = {{u' ', 32}, {u'Α', 65},  {u'Δ', 68},  {u'Ω', 87},
                                            {u'α', 97}, {u'μ', 109}, {u'ϑ', 74},  {u'€', 160},
                                            {u'∀', 34}, {u'−', 45},  {u'∑', 229}, {0xF8FE, 254}};
  for (auto [unicode, code] : cases) EXPECT_EQ(byUnicode[unicode], code) << int(unicode);
  EXPECT_FALSE(byUnicode.contains(0xF8FF));  // the apple logo is left out
}

// ------------------------------------------------------------------ encodings

// WinAnsi equals code page 1252 (python's table) except at the codes left empty.
TEST(Encodings, WinAnsiIsCodePage1252WithoutRepeats) {
  const auto& win = BaseEncodingUnicodes(TBaseEncoding::WinAnsi);
  const std::set<int> empty = {127, 129, 141, 143, 144, 157, 160, 173};
  for (int code = 0; code < 256; ++code) {
    char16_t expected = code < 32 || empty.contains(code) ? 0 : CodePageByteToUnicode(1252, static_cast<uint8_t>(code));
    EXPECT_EQ(win[static_cast<size_t>(code)], expected) << code;
  }
  EXPECT_EQ(win[128], 0x20AC);
  EXPECT_EQ(win[140], 0x0152);
}

// MacRoman against glibc's MACINTOSH converter, less the Mac OS glyphs that belong to the Symbol
// font and the no-break space at 202 (space only at 32).
TEST(Encodings, MacRomanMatchesIconvOverTheLatinSet) {
  const auto& mac = BaseEncodingUnicodes(TBaseEncoding::MacRoman);
  const std::set<char16_t> symbolGlyphs = {0x2260, 0x221E, 0x2264, 0x2265, 0x2202, 0x2211, 0x220F,
                                           0x03C0, 0x222B, 0x2126, 0x221A, 0x2248, 0x2206, 0x25CA,
                                           0xF8FF, 0x00A0, 0x03A9, 0x0394, 0xE01E};  // iconv's Omega, Delta, apple
  int defined = 0;
  for (int code = 0; code < 256; ++code) {
    const char16_t m = mac[static_cast<size_t>(code)];
    int iconv = IconvByte("MACINTOSH", static_cast<uint8_t>(code));
    if (code < 32 || code == 127 || iconv < 0 || symbolGlyphs.contains(static_cast<char16_t>(iconv))) {
      EXPECT_EQ(m, 0) << code;
    } else if (code == 0xDB) {
      EXPECT_EQ(m, 0x00A4) << "currency, as before the euro";  // iconv may say euro
    } else {
      EXPECT_EQ(m, iconv) << code;
    }
    defined += m != 0;
  }
  EXPECT_EQ(defined, 207);
}

TEST(Encodings, GlyphNameToUnicode) {
  const std::pair<const char*, int> cases[] = {{"A", 0x41},
                                               {"space", 0x20},
                                               {"Euro", 0x20AC},
                                               {"afii10017", 0x0410},
                                               {"SF110000", 0x2502},
                                               {"kokaithai", 0x0E01},
                                               {"Delta", 0x2206},
                                               {"zcaron", 0x017E},
                                               {"uni20AC", 0x20AC},
                                               {"uni0041", 0x41},
                                               {"u20AC", 0x20AC},
                                               {"u0020AC", 0x20AC},
                                               {"C65", 65},
                                               {"C0128", 128},
                                               {"C65535", 0xFFFF},
                                               // not names of one BMP character
                                               {"", 0},
                                               {"notaglyph", 0},
                                               {"uni20ac", 0},
                                               {"uni20AC0041", 0},
                                               {"uniD800", 0},
                                               {"u1F600", 0},
                                               {"u12", 0},
                                               {"u0000041", 0},
                                               {"C", 'C'},
                                               {"C12a", 0},
                                               {"C65536", 0},
                                               {"c65", 0},
                                               {"a.sc", 0},
                                               {"dalethatafpatah", 0}};
  for (auto [name, unicode] : cases) EXPECT_EQ(GlyphNameToUnicode(name), unicode) << name;
}

TEST(Encodings, ParseDifferences) {
  using TList = std::vector<std::pair<uint8_t, std::string>>;
  const std::pair<const char*, TList> cases[] = {
      {"[ 128 /Euro 142 /Zcaron /zcaron ]", {{128, "Euro"}, {142, "Zcaron"}, {143, "zcaron"}}},
      {"[32/space/A 65/a]", {{32, "space"}, {33, "A"}, {65, "a"}}},
      {"[ 40 /A#20B /#41 ]", {{40, "A B"}, {41, "A"}}},
      // a name before any code, after an out-of-range or real number, or past 255 is dropped
      {"[ /A 254 /y /z /over 300 /B 9.5 /C -1 /D 7 /E ]", {{254, "y"}, {255, "z"}, {7, "E"}}},
      // junk between the entries: strings (whose slashes are no names), keywords, comments
      {"[ 1 (a /x) /one foo 2 <41> /two % 3 /three\n /four ]", {{1, "one"}, {2, "two"}, {3, "four"}}},
      {"", {}},
      {"[ 99999999999999999999 /A 0 /B ]", {{0, "B"}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseDifferences(text), expected) << text;
}

TEST(Encodings, BuildSimpleEncoding) {
  TSimpleEncoding plain = BuildSimpleEncoding(TBaseEncoding::WinAnsi, "");
  EXPECT_EQ(plain.Unicode, BaseEncodingUnicodes(TBaseEncoding::WinAnsi));
  EXPECT_EQ(plain.FirstCode, 32);
  EXPECT_EQ(plain.LastCode, 255);

  TSimpleEncoding cp1252 = BuildSimpleEncoding(TBaseEncoding::WinAnsi, CodePageDifferences(1252));
  EXPECT_EQ(cp1252.Unicode[160], 0x20);  // the space also at 160
  EXPECT_EQ(cp1252.Unicode[128], 0x20AC);

  // names override the base, an unknown name clears it, C-numbers and uni names count
  TSimpleEncoding custom =
      BuildSimpleEncoding(TBaseEncoding::MacRoman, "[ 10 /C66 /uni0416 65 /nosuch 255 /afii10017 ]");
  EXPECT_EQ(custom.Unicode[0x80], 0x00C4);  // MacRoman Adieresis
  EXPECT_EQ(custom.Unicode[10], u'B');
  EXPECT_EQ(custom.Unicode[11], 0x0416);
  EXPECT_EQ(custom.Unicode[65], 0);
  EXPECT_EQ(custom.Unicode[255], 0x0410);
  EXPECT_EQ(custom.FirstCode, 10);
  EXPECT_EQ(custom.LastCode, 255);
}

// ------------------------------------------------------------------ code pages

TEST(CodePages, CharsetTable) {
  const std::pair<int, int> table[] = {{437, 255},  {850, 255},  {852, 255},  {874, 222},  {932, 128},  {936, 134},
                                       {949, 129},  {950, 136},  {1250, 238}, {1251, 204}, {1252, 0},   {1253, 161},
                                       {1254, 162}, {1255, 177}, {1256, 178}, {1257, 186}, {1258, 163}, {1361, 130}};
  for (auto [codePage, charset] : table) {
    EXPECT_EQ(CodePageCharset(codePage), charset) << codePage;
    EXPECT_EQ(CodePageCharset(CharsetCodePage(charset)), charset) << charset;
  }
  EXPECT_EQ(CharsetCodePage(255), 437);
  EXPECT_EQ(CharsetCodePage(0), 1252);
  for (int other : {0, 1, 65001, -5}) EXPECT_EQ(CodePageCharset(other), 1) << other;
  for (int other : {1, 2, 77}) EXPECT_EQ(CharsetCodePage(other), 0) << other;
}

const int kSingleByte[] = {437, 850, 852, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

// Every name of every code page's differences maps back to that code page's character, and every
// defined upper-half byte is named (1252's fixed text names only what WinAnsi lacks).
TEST(CodePages, DifferencesMapBackToTheCodePage) {
  EXPECT_EQ(CodePageDifferences(1252), "[ 128 /Euro 142 /Zcaron 149 /bullet 153 /trademark 158 /zcaron 160 /space ]");
  for (int codePage : kSingleByte) {
    std::set<uint8_t> named;
    for (const auto& [code, name] : ParseDifferences(CodePageDifferences(codePage))) {
      EXPECT_TRUE(named.insert(code).second) << codePage << " names " << int(code) << " twice";
      char16_t expected = codePage == 1252 && code == 160 ? u' ' : CodePageByteToUnicode(codePage, code);
      EXPECT_NE(expected, 0) << codePage << " " << int(code);
      EXPECT_EQ(GlyphNameToUnicode(name), expected) << codePage << " " << int(code) << " /" << name;
    }
    if (codePage == 1252) continue;
    for (int code = 128; code < 256; ++code)
      EXPECT_EQ(named.contains(static_cast<uint8_t>(code)),
                CodePageByteToUnicode(codePage, static_cast<uint8_t>(code)) != 0)
          << codePage << " " << code;
    // and drawn through a simple font, the whole upper half comes out as the code page's text
    TSimpleEncoding encoding = BuildSimpleEncoding(TBaseEncoding::WinAnsi, CodePageDifferences(codePage));
    for (uint8_t code : named) EXPECT_EQ(encoding.Unicode[code], CodePageByteToUnicode(codePage, code));
  }
  for (int other : {0, 932, 1361, 65001}) EXPECT_TRUE(CodePageDifferences(other).empty()) << other;
}

// The built-in single-byte tables against glibc's converters; bytes iconv rejects are undefined.
TEST(CodePages, SingleByteTablesMatchIconv) {
  for (int codePage : kSingleByte) {
    std::string name = "CP" + std::to_string(codePage);
    for (int byte = 0; byte < 256; ++byte) {
      int iconv = IconvByte(name.c_str(), static_cast<uint8_t>(byte));
      EXPECT_EQ(CodePageByteToUnicode(codePage, static_cast<uint8_t>(byte)), iconv < 0 ? 0 : iconv)
          << name << " byte " << byte;
    }
  }
}

TEST(CodePages, ByteToUnicode) {
  struct TCase {
    int CodePage;
    uint8_t Byte;
    char16_t Unicode;
  } cases[] = {{1251, 0xC0, 0x0410},
               {437, 0xB3, 0x2502},
               {874, 0xA1, 0x0E01},
               {1252, 0x80, 0x20AC},
               {1252, 0x81, 0},
               {0, 0x80, 0x20AC},
               {0, 0x41, 0x41},
               {12345, 0x41, 0},
               // double-byte code pages: single bytes decode, lead bytes give 0
               {932, 0x41, 0x41},
               {932, 0xB1, 0xFF71},
               {932, 0x82, 0},
               {932, 0xE0, 0},
               {936, 0x41, 0x41},
               {936, 0xB0, 0},
               {949, 0x41, 0x41},
               {949, 0xB0, 0},
               {950, 0x41, 0x41},
               {950, 0xA4, 0},
               {1361, 0x41, 0x41},
               {1361, 0x88, 0}};
  for (const TCase& c : cases)
    EXPECT_EQ(CodePageByteToUnicode(c.CodePage, c.Byte), c.Unicode) << c.CodePage << " byte " << int(c.Byte);
  for (int codePage : {932, 936, 949, 950, 1361}) EXPECT_TRUE(IsDoubleByteCodePage(codePage));
  for (int codePage : {0, 1252, 437, 65001}) EXPECT_FALSE(IsDoubleByteCodePage(codePage));
}

}  // namespace
}  // namespace tovel
