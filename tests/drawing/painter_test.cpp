// Text and lines on a page through the facade: the operator lines written into the layer, the
// state rules (flags, fonts, page selection, transparency) and the standard fonts' encoding.
#include <gtest/gtest.h>

#include <cmath>

#include "DrawingChecks.h"
#include "drawing/Font.h"
#include "drawing/Painter.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

// Lines of a layer, without the "Q" that ends the page's own content.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  if (!out.empty() && out.front() == "Q") out.erase(out.begin());
  return out;
}

// "/Name" followed by an operator's tail.
std::string Slash(const std::string& Name, const char* Tail) {
  std::string s = "/";
  s += Name;
  s += Tail;
  return s;
}

std::string GSName(const std::string& Layer) {
  const auto at = Layer.find("/FolioGS");
  return at == std::string::npos ? std::string() : Layer.substr(at + 1, 15);
}

}  // namespace

// One rotated watermark on an untouched page: transparency 50, a TrueType subset at 48 points,
// red, 1 inch from the left and the top of a letter page, 45 degrees.
TEST(Painter, RotatedWatermarkLayer) {
  for (bool underline : {false, true}) {
    TFolio folio;
    ASSERT_EQ(folio.SetMeasurementUnits(2), 1);
    ASSERT_EQ(folio.SetOrigin(1), 1);
    ASSERT_EQ(folio.SetTransparency(50), 1);
    ASSERT_NE(folio.AddTrueTypeSubsettedFont("DejaVu Sans", "SAMPLE", 0), 0);
    ASSERT_EQ(folio.SetTextSize(48), 1);
    ASSERT_EQ(folio.SetTextColor(1, 0, 0), 1);
    if (underline) folio.SetTextUnderline(1);
    ASSERT_EQ(folio.DrawRotatedText(1, 1, 45, "SAMPLE"), 1);

    const std::string layer = LayerText(folio);
    ASSERT_EQ(layer.rfind("Q\n", 0), 0u) << layer;
    std::vector<std::string> want = {Slash(GSName(layer), " gs"),
                                     "0.70710678 0.70710678 -0.70710678 0.70710678  72 720 cm",
                                     "0 Tr",
                                     Slash(SelectedFontName(folio), " 48 Tf"),
                                     "1 0 0 rg",
                                     "100 Tz",
                                     "0 Ts",
                                     "0 Tw 0 Tc",
                                     "BT",
                                     "1 0 0 1 0 0 Tm",
                                     std::string("(\0S\0A\0M\0P\0L\0E)Tj", 16),
                                     "ET"};
    if (underline) {
      TPDFPainter& p = TDrawingState::Of(*folio.SelDoc()).Painter();
      const std::string width = FormatPDFNumber(p.WideTextWidth(u"SAMPLE"), 8);
      for (std::string l : {"1 0 0 RG", "10 M 3 w 0 J 0 j", "[] 0 d"}) want.push_back(l);
      want.push_back("0 -6 m " + width + " -6 l S");
    }
    want.push_back("0.70710678 -0.70710678 0.70710678 0.70710678  0 0 cm");
    want.push_back("1 0 0 1 -72 -720 cm");
    EXPECT_EQ(Lines(layer), want) << layer;
  }
}

// Flags: a second text with the same state continues the text object; a state change writes
// only the changed line; a new page starts with black, no decoration, the same font and size.
TEST(Painter, StateLinesAndPageSelection) {
  TFolio folio;
  ASSERT_EQ(folio.DrawText(10, 20, "a"), 1);  // no font yet: Helvetica at 12
  ASSERT_EQ(folio.DrawText(10, 40, "b"), 1);
  const std::string font = SelectedFontName(folio);
  EXPECT_EQ(Lines(LayerText(folio)),
            (std::vector<std::string>{"0 Tr", Slash(font, " 12 Tf"), "0 0 0 rg", "100 Tz", "0 Ts", "0 Tw 0 Tc", "BT",
                                      "1 0 0 1 10 20 Tm", "(a)Tj", "1 0 0 1 10 40 Tm", "(b)Tj", "ET"}));
  TPDFDictionary* fontDict =
      ToDictionary(folio.SelDoc()->GetObject(TDrawingState::Of(*folio.SelDoc()).SelFont()->FObjNum));
  ASSERT_NE(fontDict, nullptr);
  EXPECT_EQ(NameValue(fontDict->FindValueByKeyName("BaseFont")), "Helvetica");
  EXPECT_EQ(NameValue(fontDict->FindValueByKeyName("Encoding")), "WinAnsiEncoding");
  EXPECT_EQ(fontDict->Count(), 4);

  // Size 30, colour, then a page change: size and font stay, colour goes back to black.
  ASSERT_EQ(folio.SetTextSize(30), 1);
  ASSERT_EQ(folio.SetTextColor(0, 0.5, 2), 1);
  ASSERT_EQ(folio.SelectPage(1), 1);
  ASSERT_EQ(folio.DrawText(0, 0, "c"), 1);
  const auto lines = Lines(LayerText(folio));
  EXPECT_EQ(std::vector<std::string>(lines.end() - 10, lines.end() - 1),
            (std::vector<std::string>{"0 Tr", Slash(font, " 30 Tf"), "0 0 0 rg", "100 Tz", "0 Ts", "0 Tw 0 Tc", "BT",
                                      "1 0 0 1 0 0 Tm", "(c)Tj"}))
      << LayerText(folio);
  // Selecting a font brings the size back to 12.
  ASSERT_EQ(folio.SetTextSize(30), 1);
  const int32_t times = folio.AddStandardFont(8);
  ASSERT_NE(times, 0);
  EXPECT_EQ(TDrawingState::Of(*folio.SelDoc()).Painter().TextSize(), 12);
  EXPECT_EQ(folio.SelectFont(times + 1000), 0);
}

// Standard-font encoding: what WinAnsi holds is written as its byte, the rest is dropped.
TEST(Painter, StandardFontCodes) {
  TFolio folio;
  ASSERT_NE(folio.AddStandardFont(4), 0);
  ASSERT_EQ(folio.DrawText(0, 0,
                           "\xC5\x92\xE2\x82\xAC\xC2\xAD\xE4\xB8\xAD"
                           "a\xC2\xA0"
                           "b"),
            1);                                        // Œ € SHY 中 a NBSP b
  ASSERT_EQ(folio.DrawText(0, 0, "\xE4\xB8\xAD"), 1);  // nothing left: an empty string is still written
  const std::string layer = LayerText(folio);
  EXPECT_NE(layer.find("(\x8C\x80"
                       "a b)Tj\n"),
            std::string::npos)
      << layer;
  EXPECT_NE(layer.find("()Tj\n"), std::string::npos);
  // Two fonts of the same kind are two resources.
  const int32_t again = folio.AddStandardFont(4);
  EXPECT_NE(again, 0);
  const auto& fonts = TDrawingState::Of(*folio.SelDoc()).Fonts();
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_NE(fonts[0]->FName, fonts[1]->FName);
  EXPECT_EQ(folio.AddStandardFont(14), 0);
  // Widths: Helvetica A 667, a no-break space measures as a space (278).
  TPDFPainter& p = TDrawingState::Of(*folio.SelDoc()).Painter();
  ASSERT_EQ(folio.SetTextSize(10), 1);
  EXPECT_DOUBLE_EQ(p.WideTextWidth(u"A\u00A0"), (667 + 278) * 10 / 1000.0);
}

// Decorations: heights and widths of each style, in the text colour.
TEST(Painter, Decorations) {
  struct TCase {
    int Style;
    double Size;
    std::vector<std::string> Strokes;  // y of each line
  };
  const TCase cases[] = {
      {2, 20, {"-2.5", "-5"}}, {3, 10, {"3"}}, {4, 10, {"10.3"}},  // Helvetica ascent 905: 9.05 + 1.25
  };
  for (const TCase& c : cases) {
    TFolio folio;
    ASSERT_NE(folio.AddStandardFont(4), 0);
    ASSERT_EQ(folio.SetTextSize(c.Size), 1);
    folio.SetTextColor(0, 0, 1);
    folio.SetTextUnderline(c.Style);
    ASSERT_EQ(folio.DrawText(0, 0, "Hi"), 1);
    const std::string layer = LayerText(folio);
    const std::string width = FormatPDFNumber(c.Size * 6.25 / 100) + " w";
    EXPECT_NE(layer.find("ET\n0 0 1 RG\n10 M " + width), std::string::npos) << layer;
    for (const std::string& y : c.Strokes)
      EXPECT_NE(layer.find("0 " + y + " m "), std::string::npos) << c.Style << "\n" << layer;
  }
}

// Transparency: one ExtGState per opacity value, entered in the page; out of range is refused
// without writing anything.
TEST(Painter, Transparency) {
  TFolio folio;
  EXPECT_EQ(folio.SetTransparency(101), 0);
  EXPECT_EQ(folio.SetTransparency(-1), 0);
  EXPECT_EQ(folio.SelDoc()->PageTree()->Layer(), nullptr);  // nothing drawn: the page is untouched
  const int objects = folio.SelDoc()->GetObjCount();
  ASSERT_EQ(folio.SetTransparency(0), 1);
  ASSERT_EQ(folio.SetTransparency(0), 1);
  ASSERT_EQ(folio.SetTransparency(75), 1);
  const std::string layer = LayerText(folio);
  // a shared "q" stream, the layer, and two graphics states
  EXPECT_EQ(folio.SelDoc()->GetObjCount(), objects + 4);
  const std::string first = GSName(layer);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Lines(layer)[0], Slash(first, " gs"));
  EXPECT_EQ(Lines(layer)[1], Slash(first, " gs"));
  EXPECT_NE(Lines(layer)[2], Lines(layer)[0]);
  TPDFDictionary* states = ToDictionary(
      folio.SelDoc()->Resolve(folio.SelDoc()->PageTree()->GetResources()->FindValueByKeyName("ExtGState")));
  ASSERT_NE(states, nullptr);
  ASSERT_EQ(states->Count(), 2);
  const TPDFDictionary* opaque = ToDictionary(folio.SelDoc()->Resolve(states->FindValueByKeyName(first)));
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(NameValue(opaque->FindValueByKeyName("SMask")), "None");
  EXPECT_EQ(ToNumeric(opaque->FindValueByKeyName("ca"))->AsDouble(), 1);
  EXPECT_EQ(ToNumeric(opaque->FindValueByKeyName("CA"))->AsDouble(), 1);
}

// Angles: 0 and 360 are accepted (no negative zero written), outside or not a number refused.
TEST(Painter, RotationAngles) {
  TFolio folio;
  EXPECT_EQ(folio.DrawRotatedText(0, 0, -1, "x"), 0);
  EXPECT_EQ(folio.DrawRotatedText(0, 0, 360.5, "x"), 0);
  EXPECT_EQ(folio.DrawRotatedText(0, 0, std::nan(""), "x"), 0);
  EXPECT_EQ(folio.DrawRotatedText(0, 0, 30, ""), 0);
  EXPECT_EQ(folio.SelDoc()->PageTree()->Layer(), nullptr);
  ASSERT_EQ(folio.DrawRotatedText(5, 6, 0, "x"), 1);
  ASSERT_EQ(folio.DrawRotatedText(5, 6, 360, "x"), 1);
  ASSERT_EQ(folio.DrawRotatedText(5, 6, 30, "x"), 1);
  const std::string layer = LayerText(folio);
  EXPECT_EQ(layer.find("-0 "), std::string::npos) << layer;
  EXPECT_NE(layer.find("\n1 0 0 1  5 6 cm\n"), std::string::npos) << layer;
  EXPECT_NE(layer.find("\n0.8660254 0.5 -0.5 0.8660254  5 6 cm\n"), std::string::npos) << layer;
  EXPECT_NE(layer.find("\n0.8660254 -0.5 0.5 0.8660254  0 0 cm\n1 0 0 1 -5 -6 cm\n"), std::string::npos) << layer;
}

// Encoding map and width lookup rules.
TEST(FontTables, MapAndWidthLookup) {
  TCorvidPDFLibraryCMap map;
  map.AddMapping(2, 0x20, " ");
  map.AddMapping(2, 0x41, "A");
  map.AddMapping(2, 0x41, "B");  // a second code for the same character: the first wins
  EXPECT_EQ(map.MapToBytes(2, 0x41), "A");
  EXPECT_EQ(map.MapToBytes(2, 0x42), " ");  // missing: the space's code
  EXPECT_TRUE(map.Contains(2, 0x41));
  EXPECT_FALSE(map.Contains(2, 0x42));
  TCorvidPDFLibraryCMap empty;
  EXPECT_EQ(empty.MapToBytes(2, 0x4E2D), std::string("\x4E\x2D"));

  TFolioWidthLookup widths;
  widths.Add(0x62, 500);
  widths.Add(0x61, 400);  // descending order, two entries
  EXPECT_EQ(widths.Lookup(0x61), 400);
  EXPECT_EQ(widths.Lookup(0x62), 500);
  EXPECT_EQ(widths.Lookup(0x63), 0);
}
