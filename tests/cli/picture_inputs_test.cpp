// Pictures and folders as inputs of tovel-merge, checked with poppler (pdfinfo, pdfimages,
// pdftoppm, pdftotext), qpdf and ImageMagick (the pictures are made with its convert, the
// renderings compared with its compare).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "InputFolder.h"
#include "TestTools.h"
#include "facade/PicturePages.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

struct TMergeRun {
  int Status = -1;
  std::string Err;
};

// tovel-merge with a home of the test's own; standard error kept.
TMergeRun Merge(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path err = dir / "stderr.txt";
  std::string command = "env HOME=";
  command += Quote(dir / "home");
  command += " XDG_CACHE_HOME=";
  command += Quote(dir / "home/.cache");
  command += " ";
  command += Quote(TOVEL_MERGE_BIN);
  command += " -q";
  for (const std::string& arg : args) {
    command += ' ';
    command += Quote(arg);
  }
  command += " 2>";
  command += Quote(err);
  command += " </dev/null";
  const TRunResult r = RunCommand(command);
  return {r.status, ReadFile(err)};
}

// Runs ImageMagick's convert; a picture that cannot be made fails the test.
void Convert(const std::string& args) { ASSERT_EQ(RunCommand("convert " + args + " 2>&1").status, 0) << args; }

// A PDF of one Letter page per label, each page showing its label.
void WriteLabelledPdf(const fs::path& path, const std::vector<std::string>& labels) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (size_t i = 0; i < labels.size(); ++i) {
    kids += std::to_string(4 + 2 * i) + " 0 R ";
    const std::string content = "BT /F1 24 Tf 72 700 Td (" + labels[i] + ") Tj ET";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(labels.size()) + " >>";
  WriteFile(path, ClassicPdf(objects));
}

// Page n's size in points as pdfinfo gives it ("Page    2 size: 144 x 72 pts").
std::pair<double, double> PageSize(const fs::path& pdf, int page) {
  const std::string n = std::to_string(page);
  std::istringstream lines(RunCommand("pdfinfo -f " + n + " -l " + n + " " + Quote(pdf) + " 2>/dev/null").out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream row(line);
    std::string word, sizeWord, times;
    int number = 0;
    double w = -1, h = -1;
    if (row >> word >> number >> sizeWord >> w >> times >> h && word == "Page" && number == page && sizeWord == "size:")
      return {w, h};
  }
  return {-1, -1};
}

struct TListedImage {
  int Page = 0;
  std::string Type;
  int Width = 0, Height = 0;
  std::string Encoding;
};

// The rows of pdfimages -list.
std::vector<TListedImage> ListImages(const fs::path& pdf) {
  std::istringstream lines(RunCommand("pdfimages -list " + Quote(pdf) + " 2>/dev/null").out);
  std::vector<TListedImage> images;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream row(line);
    TListedImage image;
    std::string num, color, comp, bpc;
    if (!(row >> image.Page >> num >> image.Type >> image.Width >> image.Height >> color >> comp >> bpc >>
          image.Encoding))
      continue;  // the two heading lines
    images.push_back(image);
  }
  return images;
}

// How far a page rendered at exactly the picture's pixel size is from the picture (flattened on
// white): ImageMagick's normalised root mean square error, 0 for the same picture.
double RenderingDistance(const fs::path& pdf, int page, const fs::path& picture, int width, int height) {
  const fs::path dir = pdf.parent_path();
  const std::string n = std::to_string(page);
  const fs::path rendered = dir / ("page" + n);
  RunCommand("pdftoppm -png -singlefile -f " + n + " -l " + n + " -scale-to-x " + std::to_string(width) +
             " -scale-to-y " + std::to_string(height) + " " + Quote(pdf) + " " + Quote(rendered));
  const fs::path expected = dir / ("expected" + n + ".png");
  RunCommand("convert " + Quote(picture) + "[0] -background white -flatten -depth 8 " + Quote(expected));
  // compare writes its measure to standard error: "1234.5 (0.0188)".
  const std::string measure =
      RunCommand("compare -metric RMSE " + Quote(rendered.string() + ".png") + " " + Quote(expected) + " null: 2>&1")
          .out;
  const auto open = measure.find('(');
  return open == std::string::npos ? 1.0 : std::atof(measure.c_str() + open + 1);
}

class PictureInputs : public testing::Test {
protected:
  void SetUp() override { Dir = TestScratchDir("picture-inputs"); }
  fs::path Dir;
};

// A PDF, a JPEG at 100 dpi, a two-page LZW TIFF (300 and 150 dpi), a PNG with an alpha channel
// and a BMP, both without a resolution: the PDF's page, then one page per picture at its own
// size, each picture kept at its pixel size (the JPEG as its own bytes, the PNG's alpha as a
// soft mask), and every page looking like its picture.
TEST_F(PictureInputs, ListOfPdfAndPicturesBecomesTheirPagesAtTheirOwnSize) {
  const fs::path pdf = Dir / "doc.pdf", jpeg = Dir / "photo.jpg", tiff = Dir / "two.tif", png = Dir / "alpha.png",
                 bmp = Dir / "pic.bmp", out = Dir / "out.pdf";
  WriteLabelledPdf(pdf, {"DocumentPage"});
  Convert("-size 200x100 gradient:red-blue -units PixelsPerInch -density 100 -quality 90 " + Quote(jpeg));
  Convert("-size 120x80 plasma:fractal -seed 7 -depth 8 -units PixelsPerInch -density 300 " + Quote(Dir / "a.tif"));
  Convert("-size 60x90 gradient:yellow-green -depth 8 -units PixelsPerInch -density 150 " + Quote(Dir / "b.tif"));
  Convert(Quote(Dir / "a.tif") + " " + Quote(Dir / "b.tif") + " -compress lzw " + Quote(tiff));
  Convert("-size 64x48 xc:none -fill red -draw 'circle 32,24 32,4' PNG32:" + Quote(png));
  Convert("-size 50x40 gradient:white-black -type truecolor bmp3:" + Quote(bmp));

  const TMergeRun run =
      Merge(Dir, {"-o", out.string(), pdf.string(), jpeg.string(), tiff.string(), png.string(), bmp.string()});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(QpdfCheck(out), 0);
  ASSERT_EQ(QpdfPages(out), 6);
  EXPECT_NE(PageText(out, 1).find("DocumentPage"), std::string::npos);

  // Points = pixels x 72 / dpi, 72 dpi for a picture that gives none.
  const std::pair<double, double> sizes[] = {{612, 792}, {144, 72}, {28.8, 19.2}, {28.8, 43.2}, {64, 48}, {50, 40}};
  for (int page = 1; page <= 6; ++page) {
    const auto [w, h] = PageSize(out, page);
    EXPECT_NEAR(w, sizes[page - 1].first, 0.01) << "page " << page;
    EXPECT_NEAR(h, sizes[page - 1].second, 0.01) << "page " << page;
  }

  const std::vector<TListedImage> images = ListImages(out);
  ASSERT_EQ(images.size(), 6u);
  const TListedImage expected[] = {{2, "image", 200, 100, "jpeg"}, {3, "image", 120, 80, "image"},
                                   {4, "image", 60, 90, "image"},  {5, "image", 64, 48, "image"},
                                   {5, "smask", 64, 48, "image"},  {6, "image", 50, 40, "image"}};
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].Page, expected[i].Page) << i;
    EXPECT_EQ(images[i].Type, expected[i].Type) << i;
    EXPECT_EQ(images[i].Width, expected[i].Width) << i;
    EXPECT_EQ(images[i].Height, expected[i].Height) << i;
    EXPECT_EQ(images[i].Encoding, expected[i].Encoding) << i;
  }
  // The JPEG is the file's own bytes: pdfimages -j writes the stream as it is stored.
  RunCommand("pdfimages -j -f 2 -l 2 " + Quote(out) + " " + Quote(Dir / "extracted"));
  EXPECT_EQ(ReadFile(Dir / "extracted-000.jpg"), ReadFile(jpeg));

  EXPECT_LT(RenderingDistance(out, 2, jpeg, 200, 100), 0.05);
  EXPECT_LT(RenderingDistance(out, 3, Dir / "a.tif", 120, 80), 0.05);
  EXPECT_LT(RenderingDistance(out, 4, Dir / "b.tif", 60, 90), 0.05);
  // The circle's edge is smoothed where the renderer scales the soft mask; corners drawn
  // black instead of left transparent come out near 0.75.
  EXPECT_LT(RenderingDistance(out, 5, png, 64, 48), 0.15);
  EXPECT_LT(RenderingDistance(out, 6, bmp, 50, 40), 0.05);
}

// Fitted on a sheet: the sheet is turned to the picture's orientation, the picture keeps its
// proportions and sits in the middle. "first" takes the first input's first page.
TEST_F(PictureInputs, ImagePageFitsThePictureCentredOnTheSheet) {
  const fs::path jpeg = Dir / "wide.jpg", pdf = Dir / "small.pdf";
  Convert("-size 400x200 xc:black -units PixelsPerInch -density 200 " + Quote(jpeg));
  // A first page of 300 x 500 points.
  WriteFile(pdf, ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] >>"}));
  struct TCase {
    const char* Mode;
    bool PdfFirst;
    double Width, Height;  // the page, points
  } cases[] = {
      {"a4", false, 841.89, 595.28}, {"letter", false, 792, 612}, {"first", true, 500, 300}, {"own", false, 144, 72}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    const fs::path out = Dir / (std::string(c.Mode) + ".pdf");
    std::vector<std::string> args = {"--image-page", c.Mode, "-o", out.string()};
    if (c.PdfFirst) args.push_back(pdf.string());
    args.push_back(jpeg.string());
    const TMergeRun run = Merge(Dir, args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const int page = c.PdfFirst ? 2 : 1;
    const auto [w, h] = PageSize(out, page);
    EXPECT_NEAR(w, c.Width, 0.01);
    EXPECT_NEAR(h, c.Height, 0.01);
    // The black picture's box on a rendering at one pixel per point: as wide as the sheet,
    // half as high, centred.
    const std::string n = std::to_string(page);
    RunCommand("pdftoppm -png -singlefile -r 72 -f " + n + " -l " + n + " " + Quote(out) + " " + Quote(Dir / "fit"));
    std::istringstream box(
        RunCommand("convert " + Quote(Dir / "fit.png") +
                   " -bordercolor white -border 1 -fuzz 20% -trim -format '%w %h %X %Y' info: 2>/dev/null")
            .out);
    double bw = 0, bh = 0, bx = -1, by = -1;
    box >> bw >> bh >> bx >> by;
    EXPECT_NEAR(bw, c.Width, 2);
    EXPECT_NEAR(bh, c.Width / 2, 2);
    EXPECT_NEAR(bx - 1, 0, 1.5);  // the border
    EXPECT_NEAR(by - 1, (c.Height - c.Width / 2) / 2, 1.5);
  }
}

// A folder adds its PDFs and pictures in natural order (or by date or size); hidden files and
// other files stay out, the latter named on standard error; subfolders only with --recursive.
TEST_F(PictureInputs, FolderAddsItsPdfsAndPicturesInTheOrderAsked) {
  const fs::path folder = Dir / "scans";
  fs::create_directories(folder / "sub");
  // Sizes grow p10 < p2 < p1 (longer labels), dates p10 oldest, then p1, then p2.
  WriteLabelledPdf(folder / "p10.pdf", {"PageTen"});
  WriteLabelledPdf(folder / "p2.pdf", {"PageTwoPageTwo"});
  WriteLabelledPdf(folder / "p1.pdf", {"PageOnePageOnePageOne"});
  WriteLabelledPdf(folder / ".hidden.pdf", {"Hidden"});
  WriteLabelledPdf(folder / "sub" / "p3.pdf", {"PageThree"});
  WriteFile(folder / "notes.txt", "not a document\n");
  Convert("-size 30x20 xc:blue -quality 95 " + Quote(folder / "scan.jpg"));
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(folder / "p10.pdf", now - std::chrono::hours(3));
  fs::last_write_time(folder / "p1.pdf", now - std::chrono::hours(2));
  fs::last_write_time(folder / "p2.pdf", now - std::chrono::hours(1));
  fs::last_write_time(folder / "scan.jpg", now - std::chrono::hours(4));

  struct TCase {
    std::vector<std::string> Options;
    std::vector<std::string> Pages;  // each page's text; "" for the picture
  } cases[] = {
      {{}, {"PageOne", "PageTwo", "PageTen", ""}},
      {{"--sort", "date"}, {"", "PageTen", "PageOne", "PageTwo"}},
      {{"--sort", "size"}, {"", "PageTen", "PageTwo", "PageOne"}},  // the small JPEG first
      {{"--recursive"}, {"PageOne", "PageTwo", "PageTen", "", "PageThree"}},
  };
  int number = 0;
  for (const TCase& c : cases) {
    const fs::path out = Dir / ("out" + std::to_string(++number) + ".pdf");
    SCOPED_TRACE(out.filename().string());
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"-o", out.string(), folder.string()});
    const TMergeRun run = Merge(Dir, args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    ASSERT_EQ(QpdfPages(out), static_cast<int>(c.Pages.size()));
    for (size_t i = 0; i < c.Pages.size(); ++i) {
      const std::string text = PageText(out, static_cast<int>(i + 1));
      if (c.Pages[i].empty())
        EXPECT_EQ(text.find("Page"), std::string::npos) << "page " << i + 1 << ": " << text;
      else
        EXPECT_NE(text.find(c.Pages[i]), std::string::npos) << "page " << i + 1 << ": " << text;
    }
    EXPECT_NE(run.Err.find("skipped \"" + (folder / "notes.txt").string() + "\""), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("hidden"), std::string::npos) << run.Err;
  }
}

// Named one by one, a file that is neither a PDF nor a picture, or a picture that cannot be
// read, fails the merge naming it; a folder with nothing to merge and a range after a folder
// are refused before anything is read.
TEST_F(PictureInputs, RefusalsNameTheFile) {
  const fs::path pdf = Dir / "a.pdf", notes = Dir / "notes.txt", broken = Dir / "broken.png", empty = Dir / "empty";
  WriteLabelledPdf(pdf, {"Alpha"});
  WriteFile(notes, "II* not a picture, only text\n");
  std::string png;
  Convert("-size 40x40 xc:red PNG24:" + Quote(broken));
  png = ReadFile(broken);
  WriteFile(broken, png.substr(0, 40));  // signature and header, the pixels cut off
  fs::create_directories(empty);
  WriteFile(empty / "readme.txt", "nothing here\n");

  struct TCase {
    std::vector<std::string> Inputs;
    int Status;
    std::string Said;
  } cases[] = {
      {{pdf.string(), notes.string()}, 1, "File \"" + notes.string() + "\": it is not a PDF file."},
      {{pdf.string(), broken.string()}, 1, "File \"" + broken.string() + "\": it is a picture that can not be read."},
      {{empty.string()}, 1, "the folder \"" + empty.string() + "\" holds no PDF file or picture"},
      {{Dir.string(), "--pages", "1"}, 2, "--pages can not follow a folder"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Said);
    const fs::path out = Dir / "out.pdf";
    std::vector<std::string> args = {"-o", out.string()};
    args.insert(args.end(), c.Inputs.begin(), c.Inputs.end());
    const TMergeRun run = Merge(Dir, args);
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_NE(run.Err.find(c.Said), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(NaturalOrder, NumbersCompareByValue) {
  const std::pair<const char*, const char*> ordered[] = {
      {"p2.pdf", "p10.pdf"},  {"p1.pdf", "p2.pdf"},
      {"a.pdf", "B.pdf"},     {"B.pdf", "c.pdf"},
      {"x9", "x09"},          {"x09", "x10"},
      {"scan 2", "scan 10a"}, {"p10.pdf", "scan.jpg"},
      {"page", "page1"},      {"12345678901234567890a", "123456789012345678901"}};
  for (const auto& [less, more] : ordered) {
    EXPECT_TRUE(app::NaturalLess(less, more)) << less << " < " << more;
    EXPECT_FALSE(app::NaturalLess(more, less)) << more << " !< " << less;
  }
  EXPECT_FALSE(app::NaturalLess("p2", "p2"));
}

}  // namespace
