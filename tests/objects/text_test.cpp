// Number text and text strings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

namespace {

struct NumberCase {
  double Value;
  int Precision;
  const char* Text;
};

TEST(FormatPDFNumber, Table) {
  const double Inf = std::numeric_limits<double>::infinity();
  const NumberCase Cases[] = {
      {612, 4, "612"},
      {0.5, 4, "0.5"},
      {-0.0005, 4, "-0.0005"},
      {1.23456, 4, "1.2346"},
      {2.00001, 4, "2"},
      {0.00001, 4, "0"},  // rounds to 0: no sign, no point
      {-0.00001, 4, "0"},
      {-1234.5, 4, "-1234.5"},
      {0, 4, "0"},
      {-0.0, 4, "0"},
      {0.125, 2, "0.12"},  // 12.5 rounds to even
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},  // P <= 0: integer, ties to even
      {3.5, 0, "4"},
      {-2.5, -3, "-2"},
      {123.456, 2, "123.46"},
      {0.1, 1, "0.1"},
      {1e6, 4, "1000000"},
      // Beyond the 64-bit product: the exact decimal, trimmed.
      {9.5e18, 0, "9500000000000000000"},
      {-1e20, 4, "-100000000000000000000"},
      {1e15 + 0.25, 4, "1000000000000000.25"},
      {NAN, 4, "0"},
      {Inf, 4, "0"},
      {-Inf, 2, "0"},
  };
  for (const NumberCase& C : Cases) {
    EXPECT_EQ(FormatPDFNumber(C.Value, C.Precision), C.Text) << C.Value << " P=" << C.Precision;
  }
  // The exact decimal value of the double, not a rounded display form.
  std::string Huge = FormatPDFNumber(1e300, 4);
  EXPECT_EQ(Huge.size(), 301u);
  EXPECT_EQ(Huge.substr(0, 20), "10000000000000000525");
  EXPECT_EQ(FormatPDFNumber(-1.7976931348623157e308, 2).size(), 310u);
  // Never an exponent, whatever the magnitude.
  for (double V : {1e-30, 3e25, -7.25e19, 1.0 / 3})
    EXPECT_EQ(FormatPDFNumber(V, 6).find_first_of("eE"), std::string::npos) << V;
}

// Numbers read from a file are written back as they were read (the parser keeps nine digits
// after the point), whatever the table's precision: rounded to it, a Type 3 font matrix of 1/2048
// would grow every glyph advance by 2.4 %. Numbers the program sets follow the precision.
TEST(ExactPDFNumber, NumbersReadAreWrittenAsRead) {
  const std::pair<const char*, const char*> Cases[] = {
      {"0.00048828125", "0.000488281"},
      {"0.000244140625", "0.00024414"},
      {"3.14159265358979", "3.141592653"},
      {"0.001", "0.001"},
      {"-1234.56789", "-1234.56789"},
      {"612", "612"},
      {"0.1", "0.1"},
      {"1.50", "1.5"},
      {".5", "0.5"},
      {"-.25", "-0.25"},
      {"-0", "0"},
      {"-0.0", "0"},
      {"0.0000001", "0.0000001"},
  };
  TPDFStructure T;
  T.SetPDFPrecNum(2);
  for (const auto& [Read, Written] : Cases) {
    TPDFObject* N = T.Decode(Read);
    ASSERT_NE(ToNumeric(N), nullptr) << Read;
    EXPECT_EQ(N->Output(), Written) << Read;
    EXPECT_EQ(T.Decode(N->Output())->Output(), Written) << Read;  // and so on every later copy
  }
  TPDFNumeric* Changed = ToNumeric(T.Decode("0.00048828125"));
  Changed->SetTo(Changed->AsDouble() * 2);
  EXPECT_EQ(Changed->Output(), "0");
  EXPECT_EQ(T.NewNumeric(0.00048828125)->Output(), "0");
  T.SetPDFPrecNum(4);
  EXPECT_EQ(T.NewNumeric(0.00048828125)->Output(), "0.0005");
  std::string Text;
  AppendExactPDFNumber(Text, 1e300);
  EXPECT_EQ(Text.size(), 301u);  // never an exponent
  EXPECT_EQ(Text.find_first_of("eE."), std::string::npos);
}

TEST(RoundPDFInteger, TiesToEvenAndSaturates) {
  EXPECT_EQ(RoundPDFInteger(2.5), 2);
  EXPECT_EQ(RoundPDFInteger(3.5), 4);
  EXPECT_EQ(RoundPDFInteger(-2.5), -2);
  EXPECT_EQ(RoundPDFInteger(1e30), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(RoundPDFInteger(-1e30), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(RoundPDFInteger(NAN), 0);
  EXPECT_EQ(RoundPDFInt32(5e9), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(RoundPDFInt32(-5e9), std::numeric_limits<int32_t>::min());
}

TEST(TextString, PDFDocEncodingWhenEveryUnitMaps) {
  // German umlauts, the euro sign and typographic quotes are all in the table.
  std::u16string Text = u"Gr\u00FC\u00DFe \u00E4\u00F6 \u20AC \u201Cq\u201D \u2022";
  std::string Bytes = EncodeTextString(Text);
  EXPECT_EQ(Bytes, std::string("Gr\xFC\xDF"
                               "e \xE4\xF6 \xA0 \x8Dq\x8E \x80"));
  EXPECT_EQ(DecodeTextString(Bytes), Text);
}

TEST(TextString, Utf16WhenAnyUnitDoesNotMap) {
  std::u16string Text = u"A\u4E2D\u00E9";
  std::string Bytes = EncodeTextString(Text);
  EXPECT_EQ(Bytes, std::string("\xFE\xFF\x00"
                               "A"
                               "\x4E\x2D\x00\xE9",
                               8));
  EXPECT_EQ(DecodeTextString(Bytes), Text);
  // A surrogate pair survives; an unpaired surrogate becomes U+FFFD.
  std::u16string Pair = u"x\U0001F600";
  EXPECT_EQ(DecodeTextString(EncodeTextString(Pair)), Pair);
  std::u16string Lone = {u'a', char16_t(0xD800), u'b'};
  EXPECT_EQ(DecodeTextString(EncodeTextString(Lone)), (std::u16string{u'a', char16_t(0xFFFD), u'b'}));
}

TEST(TextString, DecodingRules) {
  struct Case {
    std::string Bytes;
    std::u16string Text;
  };
  const Case Cases[] = {
      {"", u""},
      {std::string("\xFE\xFF", 2), u""},
      {std::string("\xFE\xFF\x00"
                   "A\x00",
                   5),
       std::u16string(u"A") + char16_t(0)},  // odd byte: padded
      {std::string("\xFF\xFE"
                   "A\x00"
                   "B\x00",
                   6),
       u"AB"},  // little-endian mark
      {std::string("\x18\x7F\x9F\xAD\x16", 5), u"\u02D8\uFFFD\uFFFD\uFFFD\u0017"},
      {std::string("\xFE"), u"\u00FE"},  // one byte is no mark
  };
  for (const Case& C : Cases) EXPECT_EQ(DecodeTextString(C.Bytes), C.Text);
  // Embedded zeros and a leading E7/F8 pair are ordinary text (no in-band length).
  std::u16string Z = {char16_t(0xE705), char16_t(0xF800), u'x'};
  EXPECT_EQ(DecodeTextString(EncodeTextString(Z)), Z);
}

TEST(TextString, EveryPDFDocByteRoundTrips) {
  for (int B = 0; B < 256; ++B) {
    char16_t U = PDFDocToUnicode(static_cast<uint8_t>(B));
    if (U == 0xFFFD) continue;  // three bytes share the replacement character
    // 0x16 and 0x17 share U+0017: every code point maps back to a byte with its value.
    EXPECT_EQ(PDFDocToUnicode(static_cast<uint8_t>(UnicodeToPDFDoc(U))), U) << B;
    if (B != 0x16) {
      EXPECT_EQ(UnicodeToPDFDoc(U), B) << B;
    }
  }
  EXPECT_EQ(UnicodeToPDFDoc(0x4E2D), -1);
}

TEST(Utf8, RoundTripAndMalformed) {
  std::u16string T = u"\u00E4\u4E2D\U0001F600z";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(T)), T);
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xFF"
                        "b"),
            u"\uFFFDb");
}

}  // namespace
