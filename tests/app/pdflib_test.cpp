// The engine wrapper: font names, character sets, colours, units, loading codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ColourRender.h"
#include "PDFLib.h"
#include "TestTools.h"
#include "facade/Folio.h"
#include "images/ImageDecode.h"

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
      {"Symbol", 0, 2, "{1252}", "Symbol {1252}"},  // symbol charset has no name
      {"MS Gothic", 0, 128, "{1252}", "MS Gothic {932}"},
      {"Tahoma", 0, 1, "{1250}", "Tahoma {1250}"},  // the subsetting fallback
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

namespace {

namespace ts = tovel::testsupport;

// One page rendered by pdftoppm in colour at 72 dpi (one pixel per point), with the tones the
// drawing tests look for.
struct TPage : ts::TRgb {
  bool Red(int x, int y) const {
    auto p = At(x, y);
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
  }
  bool Blue(int x, int y) const {
    auto p = At(x, y);
    return p[2] > 200 && p[0] < 60 && p[1] < 60;
  }
  bool White(int x, int y) const {
    auto p = At(x, y);
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
  }
};

TPage RenderPage(const fs::path& pdf, int page) { return {ts::RenderRgb(pdf, page)}; }

std::string PageSize(const fs::path& pdf, int page) {
  const std::string n = std::to_string(page);
  const auto info = ts::PdfInfo(pdf, "-f " + n + " -l " + n);
  const auto it = info.find("Page " + std::string(n.size() == 1 ? "   " : "  ") + n + " size");
  return it == info.end() ? std::string() : it->second.substr(0, it->second.find(" pts"));
}

}  // namespace

// Boxes and lines take the line state (width in the current units, colour, dash) and the fill
// colour; text drawn after a filled box is in its own colour again, not the box's. Inches from
// the top-left corner, rendered at one pixel per point.
TEST(PDFLibProgram, BoxesAndLinesWithTheLineState) {
  const fs::path dir = ts::ScratchDir("pdflib", "boxes");
  TPDFLibrary lib;
  lib.SetPageMeasurementUnits(pmuInchs);
  ASSERT_EQ(lib.SetOrigin(pocTopLeft), 1);
  ASSERT_EQ(lib.SetTextSize(48), 1);
  ASSERT_EQ(lib.DrawText(0.5, 1, "AAAA"), 1);
  ASSERT_EQ(lib.SetFillColor(0x0000FF), 1);  // red
  ASSERT_EQ(lib.SetLineColor(0xFF0000), 1);  // blue
  ASSERT_EQ(lib.SetLineWidth(0.1), 1);       // 7.2 points
  ASSERT_EQ(lib.DrawBox(1, 2, 2, 1, 2), 1);  // x 72..216, y 144..216 from the top
  ASSERT_EQ(lib.DrawText(0.5, 5, "WWWW"), 1);
  ASSERT_EQ(lib.DrawBox(5, 5, 1, 0.5, 1), 1);  // filled only, after the text: red again
  ASSERT_EQ(lib.DrawLine(1, 7, 7, 7), 1);
  ASSERT_EQ(lib.DrawBox(5, 2, 1, 1, 0), 1);  // outline only: x 360..432
  EXPECT_EQ(lib.DrawBox(5, 4, 1, 1, 3), 0);
  ASSERT_EQ(lib.SetLineDash(6, 6), 1);
  ASSERT_EQ(lib.DrawLine(1, 9, 7, 9), 1);

  const fs::path out = dir / "boxes.pdf";
  ASSERT_EQ(lib.SaveToFile(out.string()), 1);
  std::string report;
  EXPECT_EQ(ts::QpdfCheck(out, "", &report), 0) << report;
  const TPage page = RenderPage(out, 1);
  ASSERT_EQ(page.Width, 612);
  EXPECT_TRUE(page.Red(144, 180));   // the filled box's middle
  EXPECT_TRUE(page.Blue(144, 142));  // its top edge, 7.2 points wide
  EXPECT_TRUE(page.Blue(144, 146));
  EXPECT_TRUE(page.Red(144, 152));
  EXPECT_TRUE(page.Red(396, 378));    // the box filled after the text
  EXPECT_TRUE(page.Red(361, 378));    // no outline
  EXPECT_TRUE(page.White(396, 180));  // the outlined box is empty inside
  EXPECT_TRUE(page.Blue(360, 180));
  EXPECT_TRUE(page.Blue(300, 504));  // the solid line
  EXPECT_TRUE(page.Blue(300, 506));
  EXPECT_TRUE(page.White(300, 512));
  int dashOn = 0, dashOff = 0;  // the dashed line: 6 on, 6 off
  for (int x = 80; x < 500; ++x) {
    dashOn += page.Blue(x, 648);
    dashOff += page.White(x, 648);
  }
  EXPECT_GT(dashOn, 150);
  EXPECT_GT(dashOff, 150);
  int dark = 0, reddish = 0;  // the text after the box: black, none of it red
  for (int y = 320; y < 365; ++y) {
    for (int x = 36; x < 300; ++x) {
      const auto p = page.At(x, y);
      dark += p[0] < 80 && p[1] < 80 && p[2] < 80;
      reddish += p[0] > 150 && p[1] < 100;
    }
  }
  EXPECT_GT(dark, 200);
  EXPECT_EQ(reddish, 0);
}

// New pages of PageDimensions and PageOrientation, images placed by a matrix and turned about
// their corner at their own size, released images, a deleted page, the document through memory
// and its pages merged into another: qpdf checks the file, pdfinfo the page sizes, pdftoppm where
// the images landed.
TEST(PDFLibProgram, PagesImagesAndDeletedPages) {
  const fs::path dir = ts::ScratchDir("pdflib", "pages");
  const fs::path red = dir / "red.png", blue = dir / "blue.png";
  ts::RunCommand("convert -size 80x40 xc:red -units PixelsPerInch -density 144 PNG24:" + ts::Quote(red));
  ts::RunCommand("convert -size 20x20 xc:blue PNG24:" + ts::Quote(blue));
  ASSERT_TRUE(fs::exists(red) && fs::exists(blue));

  TPDFLibrary lib;
  lib.SetPageMeasurementUnits(pmuInchs);
  ASSERT_EQ(lib.SetOrigin(pocTopLeft), 1);
  lib.SetPageOrientation(ppoLandscape);
  ASSERT_EQ(lib.NewPage(), 2);  // US Letter until dimensions are set, turned
  EXPECT_EQ(lib.SelectedPage(), 2);
  lib.SetPageDimensions({5, 4});  // inches: the selected page becomes 360 x 288 points

  const int32_t redId = lib.AddImageFromFile(red.string());
  ASSERT_NE(redId, 0);
  EXPECT_EQ(lib.ImageHorizontalResolution(), 144);
  EXPECT_EQ(lib.ImageVerticalResolution(), 144);
  ASSERT_EQ(lib.DrawImageMatrix(40, 0, 0, 20, 10, 10), 1);  // points 10..50 x 10..30 from the bottom
  ASSERT_EQ(lib.DrawRotatedImage2(3, 2, 90), 1);            // 40 x 20 points upright from (216, 144)
  const int32_t blueId = lib.AddImageFromFile(blue.string());
  ASSERT_NE(blueId, 0);
  EXPECT_EQ(lib.ImageHorizontalResolution(), 72);  // the file gives none
  lib.SetImageResolutionOfDPI(144);
  EXPECT_EQ(lib.ImageHorizontalResolution(), 144);
  ASSERT_EQ(lib.DrawRotatedImage2(4, 3.5, 45), 1);  // a 10-point square on its corner at (288, 36)
  EXPECT_EQ(lib.AddImageFromFile((dir / "missing.png").string()), 0);
  // A named pipe no one writes to is refused at once, and a file larger than a decoded picture
  // may be is refused from its size.
  const fs::path pipe = dir / "pipe.png";
  fs::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(lib.AddImageFromFile(pipe.string()), 0);
  const uint64_t maxBytes = tovel::ImageLimits().MaxBytes;
  tovel::ImageLimits().MaxBytes = fs::file_size(blue) - 1;
  EXPECT_EQ(lib.AddImageFromFile(blue.string()), 0);
  tovel::ImageLimits().MaxBytes = maxBytes;

  EXPECT_EQ(lib.GetImageCount(), 2);
  EXPECT_EQ(lib.ReleaseImage(redId), 1);
  EXPECT_EQ(lib.ReleaseImage(redId), 0);
  EXPECT_EQ(lib.SelectImage(redId), 0);
  EXPECT_EQ(lib.GetImageCount(), 1);
  EXPECT_EQ(lib.ClearImage(), 1);
  EXPECT_EQ(lib.GetImageCount(), 0);
  EXPECT_EQ(lib.DrawImage(0, 0, 1, 1), 0);
  EXPECT_EQ(lib.DrawRotatedImage2(1, 1, 10), 0);

  ASSERT_EQ(lib.NewPage(), 3);  // 5 x 4 inches, landscape
  lib.SetPageOrientation(ppoPortrait);
  ASSERT_EQ(lib.NewPage(), 4);  // turned upright: 4 x 5 inches
  ASSERT_EQ(lib.DrawText(0.5, 1, "LAST"), 1);
  EXPECT_EQ(lib.DeletePages(3, 1), 3);
  EXPECT_EQ(lib.SelectedPage(), 3);
  EXPECT_EQ(lib.DeletePages(1, 3), 0);

  const fs::path out = dir / "pages.pdf";
  ASSERT_EQ(lib.SaveToFile(out.string()), 1);
  std::string report;
  EXPECT_EQ(ts::QpdfCheck(out, "", &report), 0) << report;
  EXPECT_EQ(ts::QpdfPages(out), 3);
  EXPECT_EQ(PageSize(out, 1), "612 x 792");
  EXPECT_EQ(PageSize(out, 2), "360 x 288");
  EXPECT_EQ(PageSize(out, 3), "288 x 360");
  EXPECT_NE(ts::PageText(out, 3).find("LAST"), std::string::npos);

  const TPage page = RenderPage(out, 2);
  ASSERT_EQ(page.Height, 288);
  EXPECT_TRUE(page.Red(30, 268));  // by the matrix
  EXPECT_TRUE(page.White(60, 268));
  EXPECT_TRUE(page.Red(206, 124));    // turned a quarter about (216, 144): x 196..216, rows 104..144
  EXPECT_TRUE(page.White(236, 134));  // where it would be unturned
  EXPECT_TRUE(page.Blue(288, 245));   // the square on its corner
  EXPECT_TRUE(page.White(284, 250));  // beside its lower corner

  // Through memory, then merged into a new document.
  std::ostringstream saved;
  ASSERT_EQ(lib.SaveToStream(saved), 1);
  std::istringstream again(saved.str());
  ASSERT_EQ(lib.LoadDocumentStream(again, ""), 1);
  EXPECT_EQ(lib.PageCount(), 3);
  const int32_t loaded = lib.SelectedDocument();
  ASSERT_NE(lib.NewDocument(), 0);
  ASSERT_EQ(lib.MergeDocument(loaded), 1);
  EXPECT_EQ(lib.PageCount(), 4);
  const fs::path merged = dir / "merged.pdf";
  ASSERT_EQ(lib.SaveToFile(merged.string()), 1);
  EXPECT_EQ(ts::QpdfCheck(merged, "", &report), 0) << report;
  EXPECT_EQ(PageSize(merged, 3), "360 x 288");
  EXPECT_TRUE(RenderPage(merged, 3).Red(206, 124));
  EXPECT_NE(ts::PageText(merged, 4).find("LAST"), std::string::npos);
}

// Creator and Producer go through the document information of the selected document, like the
// other keys: pdfinfo reads them from the saved file.
TEST(PDFLibInfo, CreatorAndProducerReachTheSavedFile) {
  const fs::path dir = ts::ScratchDir("pdflib", "creator");
  TPDFLibrary lib;
  EXPECT_EQ(lib.Creator(), lib.Producer());  // the engine banner on a new document
  lib.SetCreator("Tovel Free PDF Merger");
  lib.SetProducer("Ünïcode producer");
  EXPECT_EQ(lib.Creator(), "Tovel Free PDF Merger");
  const fs::path out = dir / "info.pdf";
  ASSERT_EQ(lib.SaveToFile(out.string()), 1);
  const auto info = ts::PdfInfo(out);
  EXPECT_EQ(info.at("Creator"), "Tovel Free PDF Merger");
  EXPECT_EQ(info.at("Producer"), "Ünïcode producer");
}
