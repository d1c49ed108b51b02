// The watermark through the whole merge job over the real engine: text and picture on every page
// (pages of different sizes, a rotated page, a page that leaves a flipped matrix, boxes that do
// not start at 0 0), one font and one picture for the whole document, the offsets, angle and
// opacity where a rendering shows them; a watermark that draws nothing; and the mapping of the
// settings to what the engine gets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "DrawingChecks.h"
#include "MergeJob.h"
#include "Messages.h"
#include "PDFLib.h"
#include "Watermark.h"
#include "WatermarkPlacement.h"

using namespace tovel::app;
using namespace tovel::testsupport;

namespace {

class TQuietUI : public IMergeUI {
public:
  void ShowMessage(const std::string&, const std::string& text) override { Messages.push_back(text); }
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
  std::vector<std::string> Messages;
};

// Three inputs: two letter pages; an A5 landscape page; a page turned by /Rotate 90 and a page
// whose content flips the page and never restores the state.
std::vector<TMergeInput> MakeInputs(const fs::path& dir) {
  const fs::path a = dir / "a.pdf", b = dir / "b.pdf", c = dir / "c.pdf";
  Shell("python3 " + Quote(std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/make_pdf.py") + " --pages 2 -o " +
        Quote(a.string()));
  WriteFile(b, ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 420] >>"}));
  const std::string flip = "1 0 0 -1 0 792 cm";
  WriteFile(c,
            ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
                        "<< /Type /Page /Parent 2 0 R /Rotate 90 >>", "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
                        "<< /Length " + std::to_string(flip.size()) + " >>\nstream\n" + flip + "\nendstream"}));
  return {{a.string(), ""}, {b.string(), ""}, {c.string(), ""}};
}

// The job over the inputs (MakeInputs' three files when none are given), its output.
fs::path RunJob(const fs::path& dir, const TMergeJobSettings& settings, std::vector<TMergeInput> inputs = {}) {
  TPDFLibrary lib;
  TQuietUI ui;
  TMergeJob job(lib, ui);
  job.JobFolderBase = (dir / "jobs").string();
  const fs::path out = dir / "out.pdf";
  EXPECT_EQ(job.Run(inputs.empty() ? MakeInputs(dir) : inputs, settings, out.string()), TMergeOutcome::moSucceeded);
  EXPECT_TRUE(ui.Messages.empty()) << ui.Messages.front();
  return out;
}

// Darkest pixel and the box of pixels below Threshold.
struct TInk {
  int Darkest = 255;
  TBox Box;
};

TInk InkOf(const TGrey& g, int threshold) {
  TInk ink;
  for (unsigned char v : g.Pixels) ink.Darkest = std::min<int>(ink.Darkest, v);
  ink.Box = DarkBox(g, threshold);
  return ink;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(WatermarkMapping, AnglesUnderlinesAndUnits) {
  EXPECT_EQ(TWatermarkStamper::EngineAngle(-90), 270);
  EXPECT_EQ(TWatermarkStamper::EngineAngle(-30), 330);
  EXPECT_EQ(TWatermarkStamper::EngineAngle(90), 90);
  EXPECT_EQ(TWatermarkStamper::EngineAngle(0), 0);
  const std::pair<int, TPDFTextUnderline> styles[] = {{0, ptuNone},
                                                      {fsBold | fsItalic, ptuNone},
                                                      {fsUnderline, ptuSingle},
                                                      {fsStrikeOut, ptuStrikeout},
                                                      {fsUnderline | fsStrikeOut | fsBold, ptuDouble}};
  for (const auto& [style, underline] : styles) EXPECT_EQ(TWatermarkStamper::UnderlineOf(style), underline) << style;
  TMergeJobSettings s;
  s.WatermarksOffsetUnits = 1;
  s.WatermarksOffsetLeft = 2.54;
  s.WatermarksOffsetTop = 25.39;
  UpdateWatermarkOffsetsInInches(s);
  EXPECT_DOUBLE_EQ(s.FWatermarksOffsetLeftOfInch, 2.54 * 10 / 25.39);
  EXPECT_DOUBLE_EQ(s.FWatermarksOffsetTopOfInch, 10);
}

// A text watermark: on every page, one embedded subset font for the whole document, at the
// offsets from each page's top-left corner, in place on the page that leaves a flipped matrix.
TEST(WatermarkJob, TextOnEveryPage) {
  const fs::path dir = ScratchDir("document", "watermark-text");
  TMergeJobSettings s;
  s.AddWatermarks = true;
  s.WatermarksMode = 0;
  s.WatermarksText = "DRAFT Ω";
  s.TextFontname = "DejaVu Sans";
  s.TextFontstyle = fsBold;
  s.TextFontsize = 40;
  s.TextFontcolor = 0x000000;
  s.WatermarkOpacity = 100;
  s.WatermarksRotation = 0;
  s.WatermarksOffsetLeft = 1;
  s.WatermarksOffsetTop = 2;
  UpdateWatermarkOffsetsInInches(s);
  const fs::path out = RunJob(dir, s);
  std::string report;
  ASSERT_EQ(QpdfCheck(out, "", &report), 0) << report;
  ASSERT_EQ(QpdfPages(out), 5);
  for (int page = 1; page <= 5; ++page)
    EXPECT_NE(PdfText(out, "-f " + std::to_string(page) + " -l " + std::to_string(page)).find("DRAFT Ω"),
              std::string::npos)
        << "page " << page;
  const std::string fonts = Shell("pdffonts " + Quote(out.string()));
  EXPECT_EQ(CountOf(fonts, "CID TrueType"), 1) << fonts;
  EXPECT_NE(fonts.find("+DejaVu Sans [Bold]"), std::string::npos) << fonts;
  // Pages 1 (letter), 3 (A5 landscape) and 5 (flipped content): the text's baseline starts 1 inch
  // from the left and 2 inches from the top.
  for (int page : {1, 3, 5}) {
    const TGrey g = Render(out, page);
    ASSERT_GT(g.Width, 0);
    const TInk ink = InkOf(g, 128);
    EXPECT_NEAR(ink.Box.Left, 72, 6) << "page " << page;
    EXPECT_NEAR(ink.Box.Bottom, 144, 12) << "page " << page;  // the Ω and letters sit on the baseline
    EXPECT_LT(ink.Darkest, 40) << "page " << page;
  }
}

// Rotation and opacity: -45 becomes 315 (the text runs down to the right), 50% opacity halves the
// contrast.
TEST(WatermarkJob, RotationAndOpacity) {
  const fs::path dir = ScratchDir("document", "watermark-turned");
  TMergeJobSettings s;
  s.AddWatermarks = true;
  s.WatermarksText = "IIIIIIII";
  s.TextFontname = "DejaVu Sans";
  s.TextFontsize = 60;
  s.WatermarkOpacity = 50;
  s.WatermarksRotation = -45;
  s.WatermarksOffsetLeft = 1;
  s.WatermarksOffsetTop = 1;
  UpdateWatermarkOffsetsInInches(s);
  const fs::path out = RunJob(dir, s);
  ASSERT_EQ(QpdfCheck(out), 0);
  const TGrey g = Render(out, 1);
  const TInk ink = InkOf(g, 200);
  ASSERT_GE(ink.Box.Right, 0);
  EXPECT_NEAR(ink.Darkest, 127, 25);
  EXPECT_NEAR(ink.Box.Bottom - ink.Box.Top, 125, 25);  // runs downwards ...
  EXPECT_NEAR(ink.Box.Right - ink.Box.Left, 125, 25);  // ... and to the right
  EXPECT_NEAR(ink.Box.Left, 72, 25);
  EXPECT_NEAR(ink.Box.Top, 72 - 50, 30);
}

// A picture: prepared as JPEG, one image XObject for the whole document, 96 pixels per inch at
// the offsets, not rotated.
TEST(WatermarkJob, PictureOnEveryPage) {
  const fs::path dir = ScratchDir("document", "watermark-picture");
  const fs::path png = dir / "mark.png";
  Shell("convert -size 192x96 xc:black " + Quote(png.string()));
  ASSERT_TRUE(fs::exists(png));
  const std::string prepared = PrepareWatermarkImage(png.string());
  ASSERT_GE(prepared.size(), 2u);
  EXPECT_EQ(prepared.substr(0, 2), "\xFF\xD8");
  EXPECT_TRUE(PrepareWatermarkImage((dir / "mark.gif").string()).empty());

  TMergeJobSettings s;
  s.AddWatermarks = true;
  s.WatermarksMode = 1;
  s.ImageWatermarksPath = png.string();  // prepared by the job
  s.WatermarksRotation = 30;             // pictures are never turned
  s.WatermarksOffsetLeft = 1;
  s.WatermarksOffsetTop = 1;
  UpdateWatermarkOffsetsInInches(s);
  const fs::path out = RunJob(dir, s);
  ASSERT_EQ(QpdfCheck(out), 0);
  // pdfimages -list: page num type width height color comp bpc enc interp object ...
  const std::string images = Shell("pdfimages -list " + Quote(out.string()) + " | awk 'NR>2 {print $4, $5, $9}'");
  EXPECT_EQ(CountOf(images, "192 96 jpeg\n"), 5) << images;  // drawn on 5 pages ...
  const std::string listing = Shell("pdfimages -list " + Quote(out.string()) + " | awk 'NR>2 {print $11}' | sort -u");
  EXPECT_EQ(CountOf(listing, "\n"), 1) << listing;  // ... from one object
  const TGrey g = Render(out, 3);
  const TInk ink = InkOf(g, 128);
  EXPECT_NEAR(ink.Box.Left, 72, 2);
  EXPECT_NEAR(ink.Box.Top, 72, 2);
  EXPECT_NEAR(ink.Box.Right - ink.Box.Left + 1, 144, 2);  // 192 px / 96 = 2 inches
  EXPECT_NEAR(ink.Box.Bottom - ink.Box.Top + 1, 72, 2);
}

// A watermark that draws nothing does not stop the merge: the pages come out unstamped, and a
// picture that can not be used is named once. Run on the road users run (one pass).
TEST(WatermarkJob, NothingToDrawMergesTheFilesUnstamped) {
  const fs::path dir = ScratchDir("document", "watermark-nothing");
  const fs::path gif = dir / "mark.gif", fake = dir / "fake.jpg", twoComponents = dir / "grey-alpha.jpg",
                 pipe = dir / "pipe.jpg";
  Shell("convert -size 20x20 xc:black " + Quote(gif.string()));
  WriteFile(fake, "not a picture at all");
  // A baseline frame header (SOF0) of 8-bit samples in two components: grey with alpha.
  WriteFile(twoComponents, std::string("\xFF\xD8\xFF\xC0\x00\x0E\x08\x00\x10\x00\x10\x02\x01\x11\x00\x02\x11\x00"
                                       "\xFF\xD9",
                                       20));
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // nobody ever writes to it
  struct TCase {
    const char* Name;
    int Mode;
    std::string Text, Picture;
    bool Named;  // the picture is named in one message
  } cases[] = {
      {"empty text", 0, "", "", false},
      {"picture mode without a picture", 1, "", "", false},
      {"a GIF picture", 1, "", gif.string(), true},
      {"a .jpg that is no JPEG", 1, "", fake.string(), true},
      {"a JPEG of two components", 1, "", twoComponents.string(), true},
      {"a named pipe", 1, "", pipe.string(), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMergeJobSettings s;
    s.AddWatermarks = true;
    s.WatermarksMode = c.Mode;
    s.WatermarksText = c.Text;
    s.ImageWatermarksPath = c.Picture;
    TPDFLibrary lib;
    TQuietUI ui;
    TMergeJob job(lib, ui);
    job.JobFolderBase = (dir / "jobs").string();
    const fs::path out = dir / "out.pdf";
    fs::remove(out);
    EXPECT_EQ(job.Run(MakeInputs(dir), s, out.string()), TMergeOutcome::moSucceeded);
    ASSERT_EQ(ui.Messages.size(), c.Named ? 1u : 0u) << (ui.Messages.empty() ? "" : ui.Messages.front());
    if (c.Named) {
      EXPECT_EQ(ui.Messages[0], FormatMessage(MsgPictureUnusable, c.Picture));
    }
    std::string report;
    ASSERT_EQ(QpdfCheck(out, "", &report), 0) << report;
    EXPECT_EQ(QpdfPages(out), 5);
    EXPECT_EQ(Shell("pdfimages -list " + Quote(out.string()) + " | awk 'NR>2' | wc -l"), "0\n");
    EXPECT_EQ(Shell("pdffonts " + Quote(out.string()) + " | awk 'NR>2' | wc -l"), "0\n");
  }
}

// Pages whose visible box does not start at 0 0 (an offset MediaBox, a CropBox inside the
// MediaBox) and a page turned by /Rotate 90: the stamp sits at the offsets from the top-left
// corner the viewer shows and reads as on a plain page.
TEST(WatermarkJob, OffsetsCountFromTheVisibleCornerOfBoxesAndTurnedPages) {
  const fs::path dir = ScratchDir("document", "watermark-boxes");
  const fs::path in = dir / "boxes.pdf";
  WriteFile(in, ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [200 200 812 992] >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 700 900] /CropBox [88 108 700 900] >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>"}));
  TMergeJobSettings s;
  s.AddWatermarks = true;
  s.WatermarksText = "MARK";
  s.TextFontname = "DejaVu Sans";
  s.TextFontsize = 40;
  s.WatermarksOffsetLeft = 1;
  s.WatermarksOffsetTop = 2;
  UpdateWatermarkOffsetsInInches(s);
  TPDFLibrary lib;
  TQuietUI ui;
  TMergeJob job(lib, ui);
  job.JobFolderBase = (dir / "jobs").string();
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(job.Run({{in.string(), ""}}, s, out.string()), TMergeOutcome::moSucceeded);
  std::string report;
  ASSERT_EQ(QpdfCheck(out, "", &report), 0) << report;

  // Rendered as a viewer shows them: the CropBox.
  const TGrey plain = Render(out, 1, 72, "-cropbox");
  const TBox expected = DarkBox(plain, 128);
  ASSERT_FALSE(expected.Empty());
  EXPECT_NEAR(expected.Left, 72, 6);
  EXPECT_NEAR(expected.Bottom, 144, 6);
  EXPECT_GT(expected.Width(), expected.Height()) << "the text runs across the page";
  for (int page : {2, 3, 4}) {
    const TGrey g = Render(out, page, 72, "-cropbox");
    const TBox box = DarkBox(g, 128);
    EXPECT_EQ(g.Width, page == 4 ? 792 : 612) << "page " << page;
    EXPECT_NEAR(box.Left, expected.Left, 2) << "page " << page;
    EXPECT_NEAR(box.Top, expected.Top, 2) << "page " << page;
    EXPECT_NEAR(box.Width(), expected.Width(), 2) << "page " << page;
    EXPECT_NEAR(box.Height(), expected.Height(), 2) << "page " << page;
  }
  // The text reads the same on every page.
  for (int page = 1; page <= 4; ++page)
    EXPECT_NE(PdfText(out, "-f " + std::to_string(page) + " -l " + std::to_string(page)).find("MARK"),
              std::string::npos)
        << "page " << page;
}

// ---- Placement: Top 0 and the presets -----------------------------------------------------------

namespace {

// A letter page and an A5 landscape page: two sizes, each stamped by its own drawing.
fs::path TwoSizes(const fs::path& dir) {
  const fs::path in = dir / "two-sizes.pdf";
  WriteFile(in, ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 420] >>"}));
  return in;
}

fs::path StampTwoSizes(const fs::path& dir, const TMergeJobSettings& s) {
  const fs::path out = RunJob(dir, s, {{TwoSizes(dir).string(), ""}});
  std::string report;
  EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
  return out;
}

// pdftotext's box of the page's words (their union), in points from the top-left corner.
struct TWordBox {
  double XMin = 1e9, YMin = 1e9, XMax = -1e9, YMax = -1e9;
  int Words = 0;
};

TWordBox WordsOf(const fs::path& pdf, int page) {
  const std::string n = std::to_string(page);
  const std::string html = Shell("pdftotext -bbox -f " + n + " -l " + n + " " + Quote(pdf.string()) + " -");
  TWordBox box;
  for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    auto value = [&](const char* key) {
      const size_t k = html.find(std::string(key) + "=\"", at);
      return std::stod(html.substr(k + std::char_traits<char>::length(key) + 2));
    };
    box.XMin = std::min(box.XMin, value("xMin"));
    box.YMin = std::min(box.YMin, value("yMin"));
    box.XMax = std::max(box.XMax, value("xMax"));
    box.YMax = std::max(box.YMax, value("yMax"));
    ++box.Words;
  }
  return box;
}

TMergeJobSettings StampSettings(int position) {
  TMergeJobSettings s;
  s.AddWatermarks = true;
  s.WatermarksText = "STAMP";
  s.TextFontname = "DejaVu Sans";
  s.TextFontsize = 40;
  s.WatermarkOpacity = 100;
  s.WatermarksOffsetLeft = 1;
  s.WatermarksPosition = position;
  UpdateWatermarkOffsetsInInches(s);
  return s;
}

}  // namespace

// At Top 0 the baseline drops by the height of "A": the capitals' tops touch the page's top edge
// rather than sitting above it, out of sight.
TEST(WatermarkPlacement, TopZeroHangsTheCapitalsFromTheTopEdge) {
  const fs::path dir = ScratchDir("document", "watermark-top-zero");
  const TMergeJobSettings s = StampSettings(wpTopLeft);
  const TTextMeasure m = MeasureWatermarkText(s.WatermarkFont(), s.WatermarksText);
  ASSERT_TRUE(m.Valid);
  EXPECT_GT(m.HeightOfA, 600);  // DejaVu Sans: 729 / 1000 em
  EXPECT_LT(m.HeightOfA, m.Ascent);
  EXPECT_DOUBLE_EQ(TopZeroDrop(m, 40), m.HeightOfA * 40 / 1000 / 72);
  const TTextPlacement p = PlaceWatermarkText(m, 40, 0, 1, 0, wpTopLeft, 8.5, 11);
  EXPECT_DOUBLE_EQ(p.Y, TopZeroDrop(m, 40));
  EXPECT_DOUBLE_EQ(PlaceWatermarkText(m, 40, 0, 1, 0.5, wpTopLeft, 8.5, 11).Y, 0.5) << "other offsets stay";

  const fs::path out = StampTwoSizes(dir, s);
  for (int page : {1, 2}) {
    const TBox ink = DarkBox(Render(out, page), 128);
    ASSERT_FALSE(ink.Empty()) << "page " << page;
    EXPECT_NEAR(ink.Top, 0, 1) << "page " << page;
    EXPECT_NEAR(ink.Bottom + 1, m.HeightOfA * 40 / 1000, 2) << "page " << page;
    EXPECT_NEAR(ink.Left, 72, 4) << "page " << page;
  }
}

// Centre: the text's box (its advance by the height of "A") centred on each page size; diagonal:
// the text along each page's rising diagonal, sized to fill it with a margin.
TEST(WatermarkPlacement, CentreAndDiagonalFollowEachPageSize) {
  const fs::path dir = ScratchDir("document", "watermark-presets");
  const double sizes[][2] = {{612, 792}, {595, 420}};
  fs::create_directories(dir / "centre");
  fs::create_directories(dir / "diagonal");

  // "STAMP" is all capitals: its ink is the box, so the ink is centred too.
  const fs::path centred = StampTwoSizes(dir / "centre", StampSettings(wpCenter));
  for (int page : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "centre, page " << page);
    const double w = sizes[page - 1][0], h = sizes[page - 1][1];
    const TWordBox box = WordsOf(centred, page);
    ASSERT_EQ(box.Words, 1);
    EXPECT_NEAR((box.XMin + box.XMax) / 2, w / 2, 1.5);
    EXPECT_NEAR(box.YMax - box.YMin, 40, 1) << "the size is kept";
    const TBox ink = DarkBox(Render(centred, page), 128);
    EXPECT_NEAR((ink.Left + ink.Right + 1) / 2.0, w / 2, 2);
    EXPECT_NEAR((ink.Top + ink.Bottom + 1) / 2.0, h / 2, 1.5);
  }

  const fs::path diagonal = StampTwoSizes(dir / "diagonal", StampSettings(wpDiagonal));
  for (int page : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "diagonal, page " << page);
    const double w = sizes[page - 1][0], h = sizes[page - 1][1];
    const TGrey g = Render(diagonal, page);
    const TBox ink = DarkBox(g, 128);
    ASSERT_FALSE(ink.Empty());
    // Centred, and filling the page towards the margin one way or the other. The box is fitted,
    // not the ink: the turned box's corners are the round ends of "S" and "P" and the letters'
    // side bearings, so the ink stays a little inside the box and off its centre.
    EXPECT_NEAR((ink.Left + ink.Right + 1) / 2.0, w / 2, w * 0.03);
    EXPECT_NEAR((ink.Top + ink.Bottom + 1) / 2.0, h / 2, h * 0.03);
    const double fill = std::max(ink.Width() / w, ink.Height() / h);
    EXPECT_GT(fill, 0.75);
    EXPECT_LE(fill, 0.9);
    EXPECT_LT(std::min(ink.Width() / w, ink.Height() / h), 0.9);
    // The ink's main axis (from the spread of the dark pixels) rises as the page's diagonal.
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < g.Height; ++y)
      for (int x = 0; x < g.Width; ++x)
        if (g.At(x, y) < 128) {
          n += 1, sx += x, sy += -y, sxx += x * x, syy += y * y, sxy += -x * y;
        }
    const double vxx = sxx / n - sx * sx / (n * n), vyy = syy / n - sy * sy / (n * n),
                 vxy = sxy / n - sx * sy / (n * n);
    const double axis = 0.5 * std::atan2(2 * vxy, vxx - vyy) * 180 / std::numbers::pi;
    EXPECT_NEAR(axis, std::atan2(h, w) * 180 / std::numbers::pi, 3);
  }
}
