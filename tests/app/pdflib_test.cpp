// The engine wrapper: font names, character sets, colours, units, loading codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PDFLib.h"
#include "document/Folio.h"

using namespace tovel::app;
namespace fs = std::filesystem;

TEST(PDFLibFontName, ComposesStyleAndCodePageTag) {
  struct Case {
    const char* name;
    int style, charset;
    const char* fallback;
    const char* expected;
  };
  const Case cases[] = {
      {"Arial", fsBold | fsItalic, 1, "{1252}", "Arial [BoldItalic] {1252}"},  // default charset
      {"Tahoma", 0, 204, "{1252}", "Tahoma {1251}"},
      {"Terminal", 0, 255, "{1252}", "Terminal {437}"},  // OEM: first table row wins
      {"Arial", fsBold, 0, "{1252}", "Arial [Bold] {1252}"},
      {"Arial", fsItalic | fsUnderline | fsStrikeOut, 238, "{1252}", "Arial [Italic] {1250}"},
      {"Symbol", 0, 2, "{1252}", "Symbol {1252}"},       // symbol charset has no name
      {"MS Gothic", 0, 128, "{1252}", "MS Gothic {932}"},
      {"Tahoma", 0, 1, "{1250}", "Tahoma {1250}"},       // the subsetting fallback
      {"Tahoma", 0, 130, "{1252}", "Tahoma {1361}"},
  };
  for (const Case& c : cases) {
    TFontSpec font;
    font.Name = c.name;
    font.Style = c.style;
    font.Charset = c.charset;
    EXPECT_EQ(ComposeEngineFontName(font, c.fallback), c.expected);
  }
}

TEST(PDFLibFontName, CharsetTablesCoverEveryNamedSet) {
  for (int id = 0; id < 256; ++id) {
    const std::string name = CharsetName(id);
    if (!name.empty()) {
      EXPECT_FALSE(CodePageTag(name).empty()) << name;
    }
  }
  EXPECT_EQ(CharsetName(77), "");
  EXPECT_EQ(CodePageTag("russian_charset"), "{1251}");  // letter case ignored
  EXPECT_EQ(CodePageTag("NO_SUCH_CHARSET"), "");
}

TEST(PDFLibColor, RedIsTheLowestByte) {
  auto rgb = ColorToRGBFractions(0x0000FF);
  EXPECT_DOUBLE_EQ(rgb[0], 1.0);
  EXPECT_DOUBLE_EQ(rgb[2], 0.0);
  rgb = ColorToRGBFractions(0x804020);
  EXPECT_DOUBLE_EQ(rgb[0], 0x20 / 255.0);
  EXPECT_DOUBLE_EQ(rgb[1], 0x40 / 255.0);
  EXPECT_DOUBLE_EQ(rgb[2], 0x80 / 255.0);
  rgb = ColorToRGBFractions(static_cast<TColor>(0xFF000005));  // the window background: white
  EXPECT_DOUBLE_EQ(rgb[0] + rgb[1] + rgb[2], 3.0);
  rgb = ColorToRGBFractions(static_cast<TColor>(0xFF000008));  // window text: black
  EXPECT_DOUBLE_EQ(rgb[0] + rgb[1] + rgb[2], 0.0);
}

TEST(PDFLibUnits, CentimetresBecomeMillimetresInTheEngine) {
  TPDFLibrary lib;
  const struct {
    TPDFMeasurementUnits units;
    double pointsPerUnit;
  } cases[] = {{pmuInchs, 72}, {pmuCentimeters, 72 / 25.4}, {pmuMillimeters, 72 / 25.4}};
  for (const auto& c : cases) {
    lib.SetPageMeasurementUnits(c.units);
    EXPECT_EQ(lib.PageMeasurementUnits(), c.units);
    EXPECT_NEAR(lib.Engine().ToPointsLength(1), c.pointsPerUnit, 1e-9);
  }
  lib.SetOrigin(pocTopLeft);
  lib.SetPageMeasurementUnits(pmuInchs);
  EXPECT_NEAR(lib.Engine().ToPointsY(1), 792 - 72, 1e-9);
}

TEST(PDFLibSettings, ImageResolutionOutsideRangeIsIgnored) {
  TPDFLibrary lib;
  lib.SetImageResolutionOfDPI(150);
  lib.SetImageResolutionOfDPI(71);
  lib.SetImageResolutionOfDPI(301);
  EXPECT_EQ(lib.ImageResolutionOfDPI(), 150);
  lib.SetImageResolutionOfDPI(300);
  EXPECT_EQ(lib.ImageResolutionOfDPI(), 300);
}

// A failed load adds nothing and removes nothing: the document selected before stays (it is an
// unrelated one the caller loaded), and a missing file reads as 401, not as a stale code.
TEST(PDFLibLoad, CreatesADefaultDocumentAndAFailedLoadLeavesTheDocumentsAlone) {
  TPDFLibrary lib;
  EXPECT_EQ(lib.DocumentCount(), 2);
  EXPECT_EQ(lib.DefaultDocumentID(), 1476395008);  // the first handle handed out
  EXPECT_EQ(lib.SelectedDocument(), lib.DefaultDocumentID());

  const fs::path dir = fs::path(TOVEL_TEST_TMP) / "pdflib";
  fs::create_directories(dir);
  const fs::path damaged = dir / "damaged.pdf";
  std::ofstream(damaged) << "%PDF-1.4\ngarbage without objects\n";
  EXPECT_EQ(lib.LoadDocumentFile(damaged.string(), ""), 401);
  EXPECT_EQ(lib.DocumentCount(), 2);
  EXPECT_EQ(lib.SelectedDocument(), lib.DefaultDocumentID());

  lib.SetTitle("pending");
  lib.Engine().SetInformation(99, "x");  // leaves a code behind
  EXPECT_EQ(lib.LoadDocumentFile((dir / "missing.pdf").string(), ""), 401);
  EXPECT_EQ(lib.DocumentCount(), 2);

  std::istringstream junk("not a pdf at all");
  const int32_t before = lib.SelectedDocument();
  EXPECT_EQ(lib.LoadDocumentStream(junk, ""), 401);
  EXPECT_EQ(lib.SelectedDocument(), before);
  EXPECT_EQ(lib.DocumentCount(), 2);
}

TEST(PDFLibInfo, InformationKeysReachTheSelectedDocument) {
  TPDFLibrary lib;
  lib.SetTitle("T");
  lib.SetSubject("S");
  lib.SetAuthor("A");
  lib.SetKeywords("K");
  EXPECT_EQ(lib.Engine().GetInformation(2), "T");
  EXPECT_EQ(lib.Engine().GetInformation(3), "S");
  EXPECT_EQ(lib.Engine().GetInformation(1), "A");
  EXPECT_EQ(lib.Keywords(), "K");
  EXPECT_FALSE(lib.Producer().empty());
}

// Drawing through the wrapper: GUI fonts become engine font names (a subset by family and style
// only), colours become fractions; pdftotext and pdffonts read back what was drawn.
TEST(PDFLibDrawing, GuiFontsDrawReadableText) {
  TFontSpec bold;
  bold.Name = "DejaVu Sans";
  bold.Style = fsBold;
  EXPECT_EQ(ComposeSubsetFontName(bold), "DejaVu Sans [Bold]");
  TFontSpec russian;
  russian.Name = "DejaVu Sans";
  russian.Charset = 204;

  TPDFLibrary lib;
  lib.SetPageMeasurementUnits(pmuInchs);
  ASSERT_EQ(lib.SetOrigin(pocTopLeft), 1);
  ASSERT_NE(lib.AddTrueTypeSubsettedFont(bold, "Ω watermark"), 0);
  ASSERT_EQ(lib.SetTextSize(20), 1);
  ASSERT_EQ(lib.SetTextColor(0x0000FF), 1);
  ASSERT_EQ(lib.SetTextUnderline(ptuSingle), 1);
  ASSERT_EQ(lib.SetTransparency(40), 1);
  ASSERT_EQ(lib.DrawRotatedText(1, 4, 90, "Ω watermark"), 1);
  ASSERT_NE(lib.AddTrueTypeFont(russian, 1), 0);
  ASSERT_EQ(lib.DrawText(1, 5, "Привет"), 1);
  ASSERT_EQ(lib.DrawLine(1, 6, 3, 6), 1);

  const fs::path dir = fs::path(TOVEL_TEST_TMP) / "pdflib-drawing";
  fs::create_directories(dir);
  const fs::path out = dir / "drawn.pdf";
  ASSERT_EQ(lib.SaveToFile(out.string()), 1);
  auto run = [](const std::string& cmd) {
    std::string text;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (p) pclose(p);
    return text;
  };
  const std::string text = run("pdftotext '" + out.string() + "' -");
  EXPECT_NE(text.find("Привет"), std::string::npos) << text;
  EXPECT_NE(text.find("watermark"), std::string::npos) << text;
  const std::string fonts = run("pdffonts '" + out.string() + "'");
  EXPECT_NE(fonts.find("+DejaVu Sans [Bold]"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("DejaVuSans "), std::string::npos) << fonts;
}
