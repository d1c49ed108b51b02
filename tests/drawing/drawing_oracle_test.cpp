// Drawn pages checked with independent tools: qpdf --check for the structure, pdftotext for the
// text (ToUnicode of simple fonts with differences, of subsets, of non-Latin text), pdffonts for
// the font kinds, pdftoppm renderings for position, angle, opacity and isolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "DrawingChecks.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

// Saves the selected document and checks it with qpdf.
fs::path SaveChecked(TFolio& Folio, const std::string& Name) {
  const fs::path out = ScratchDir("drawing_test", Name) / "out.pdf";
  EXPECT_EQ(Folio.SaveToFile(out.string()), 1);
  std::string report;
  EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
  return out;
}

std::string Squeezed(std::string s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\f') out.push_back(c);
  return out;
}

}  // namespace

// Every kind of font, with the text pdftotext must read back and what pdffonts must list.
TEST(DrawingOracle, FontsTextAndKinds) {
  struct TCase {
    const char* Name;
    std::function<int32_t(TFolio&)> AddFont;
    std::string Text;
    std::string Type;  // pdffonts' type column
    bool Embedded, Subset;
  };
  const std::vector<TCase> cases = {
      {"standard", [](TFolio& f) { return f.AddStandardFont(9); }, "Bold \xE2\x82\xAC 100", "Type 1", false, false},
      {"truetype-ref", [](TFolio& f) { return f.AddTrueTypeFont("Liberation Serif [Italic]", 0); }, "Plain words",
       "TrueType", false, false},
      {"truetype-embed", [](TFolio& f) { return f.AddTrueTypeFont("DejaVu Sans", 1); }, "Embedded whole", "TrueType",
       true, false},
      // Code page 1251 through a Differences array and a ToUnicode of its names.
      {"truetype-1251", [](TFolio& f) { return f.AddTrueTypeFont("DejaVu Sans {1251}", 1); },
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "TrueType", true, false},
      {"subset-greek",
       [](TFolio& f) {
         return f.AddTrueTypeSubsettedFont("DejaVu Sans",
                                           "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", 0);
       },
       "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", "CID TrueType", true, true},
      {"subset-cjk",
       [](TFolio& f) {
         return f.AddTrueTypeSubsettedFont("WenQuanYi Micro Hei", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 0);
       },
       "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", "CID TrueType", true, true},
      // A subset that grows with every text drawn.
      {"subset-grows", [](TFolio& f) { return f.AddTrueTypeSubsettedFont("Liberation Sans", "ab", 4); }, "abc xyz",
       "CID TrueType", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolio folio;
    ASSERT_NE(c.AddFont(folio), 0);
    ASSERT_EQ(folio.SetTextSize(24), 1);
    ASSERT_EQ(folio.DrawText(72, 400, c.Text), 1);
    const fs::path out = SaveChecked(folio, c.Name);
    EXPECT_EQ(Squeezed(PdfText(out)), Squeezed(c.Text));
    const auto fonts = PdfFontLines(out);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_NE(fonts[0].find(c.Type), std::string::npos) << fonts[0];
    // emb, sub and uni are the last three yes/no columns.
    std::istringstream cols(fonts[0]);
    std::vector<std::string> words{std::istream_iterator<std::string>(cols), {}};
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(words[words.size() - 5], c.Embedded ? "yes" : "no") << fonts[0];
    EXPECT_EQ(words[words.size() - 4], c.Subset ? "yes" : "no") << fonts[0];
  }
}

// A missing family: fontconfig's substitute is used and the base font names what was resolved.
TEST(DrawingOracle, MissingFamilyNamesTheSubstitute) {
  TFolio folio;
  ASSERT_NE(folio.AddTrueTypeFont("No Such Family Anywhere [Bold]", 1), 0);
  ASSERT_EQ(folio.DrawText(72, 400, "Substitute"), 1);
  const fs::path out = SaveChecked(folio, "substitute");
  const auto fonts = PdfFontLines(out);
  ASSERT_EQ(fonts.size(), 1u);
  const std::string resolved =
      RunCommand("fc-match -f '%{family[0]}' 'No Such Family Anywhere:bold:fontformat=TrueType'").out;
  std::string expected = resolved;
  expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
  EXPECT_EQ(fonts[0].rfind(expected + ",Bold", 0), 0u) << fonts[0] << " vs " << resolved;
  EXPECT_EQ(Squeezed(PdfText(out)), "Substitute");
}

// Rendering: text at the position and angle asked, opacity halving the contrast, and a page
// whose content leaves a flipped matrix behind still gets the text in place.
TEST(DrawingOracle, RenderedPositionAngleOpacityAndIsolation) {
  const fs::path dir = ScratchDir("drawing_test", "render");
  // Page 1 plain; page 2's content flips the page upside down and never restores the state.
  const std::string flip = "1 0 0 -1 0 792 cm 0 0 1 rg";
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
      "<< /Length " + std::to_string(flip.size()) + " >>\nstream\n" + flip + "\nendstream"};
  const fs::path in = dir / "in.pdf";
  WriteFile(in, ClassicPdf(objs));

  TFolio folio;
  ASSERT_EQ(folio.LoadFromFile(in.string(), ""), 1);
  ASSERT_NE(folio.AddStandardFont(5), 0);  // Helvetica-Bold
  ASSERT_EQ(folio.SetTextSize(100), 1);
  // Page 1: a vertical I at x 300 turned 90 degrees (its stem lies along the page's x axis),
  // and at 50% opacity an I at x 100.
  ASSERT_EQ(folio.DrawRotatedText(300, 100, 90, "IIII"), 1);
  ASSERT_EQ(folio.SetTransparency(50), 1);
  ASSERT_EQ(folio.DrawText(100, 600, "I"), 1);
  // Page 2: an I 72 points above the bottom, whatever the page's own content left behind.
  ASSERT_EQ(folio.SelectPage(2), 1);
  ASSERT_EQ(folio.DrawText(72, 72, "I"), 1);
  const fs::path out = SaveChecked(folio, "render");

  const TGrey p1 = Render(out, 1);
  ASSERT_EQ(p1.Width, 612);
  ASSERT_EQ(p1.Height, 792);
  // The rotated text runs upwards from y 100 (row 692, less the I's side bearing) over the four
  // advances (4 x 27.8 points) and lies left of x 300, as wide as the capital height (72).
  const TBox turned = DarkBox(p1, 200, 150, 0, 350, 792 - 1);
  ASSERT_FALSE(turned.Empty());
  EXPECT_NEAR(turned.Width(), 72, 4);
  EXPECT_NEAR(turned.Height(), 4 * 27.8 - 2 * 6.4, 4);
  EXPECT_NEAR(turned.Bottom, 692 - 6.4, 3);
  EXPECT_LE(turned.Right, 300);
  EXPECT_GE(turned.Right, 285);
  // The half-transparent I: grey, not black, where its stem is.
  const TBox half = DarkBox(p1, 250, 50, 0, 149, 792 - 1);
  ASSERT_FALSE(half.Empty());
  const int stem = p1.At((half.Left + half.Right) / 2, (half.Top + half.Bottom) / 2);
  EXPECT_NEAR(stem, 127, 20);
  EXPECT_NEAR(half.Bottom, 792 - 600, 3);

  const TGrey p2 = Render(out, 2);
  const TBox upright = DarkBox(p2);
  ASSERT_FALSE(upright.Empty());
  EXPECT_NEAR(upright.Bottom, 792 - 72, 3);
  EXPECT_NEAR(upright.Left, 72, 12);
  // Black, not the blue the page's content set.
  EXPECT_LT(p2.At((upright.Left + upright.Right) / 2, upright.Bottom - 10), 40);
}

// Loading and saving without drawing adds nothing to any page.
TEST(DrawingOracle, NothingDrawnNothingAdded) {
  const fs::path dir = ScratchDir("drawing_test", "untouched");
  const fs::path in = dir / "in.pdf";
  WriteFile(in, ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /MediaBox [0 0 200 200] >>",
                            TextContent("hello", 72, 700)}));
  TFolio folio;
  ASSERT_EQ(folio.LoadFromFile(in.string(), ""), 1);
  ASSERT_EQ(folio.SelectPage(1), 1);
  ASSERT_EQ(folio.SetTextSize(20), 1);
  ASSERT_EQ(folio.SetTextColor(1, 0, 0), 1);
  const fs::path out = SaveChecked(folio, "untouched");
  const std::string bytes = ReadFile(out);
  EXPECT_EQ(bytes.find("vCFP"), std::string::npos);
  EXPECT_EQ(QpdfPages(out), 1);
}

// A subset asked for in a family that lacks its characters takes a face that holds them: the
// CJK text is drawn, not left as empty boxes.
TEST(DrawingOracle, SubsetFaceHoldsItsCharacters) {
  TFolio folio;
  ASSERT_NE(folio.AddTrueTypeSubsettedFont("Tahoma", "\xE6\x9C\xBA\xE5\xAF\x86", 0), 0);  // 机密
  ASSERT_EQ(folio.SetTextSize(72), 1);
  ASSERT_EQ(folio.DrawText(72, 400, "\xE6\x9C\xBA\xE5\xAF\x86"), 1);
  const fs::path out = SaveChecked(folio, "coverage");
  EXPECT_EQ(Squeezed(PdfText(out)), "\xE6\x9C\xBA\xE5\xAF\x86");
  const TGrey page = Render(out, 1);
  int ink = 0;
  for (int y = 792 - 400 - 80; y < 792 - 400 + 20; ++y)
    for (int x = 60; x < 240; ++x) ink += page.At(x, y) < 128;
  EXPECT_GT(ink, 1500);  // two full CJK glyphs at 72 points
}
