// Editing documents through the facade: new and deleted pages on flat and nested page trees,
// pages copied in from another open document, documents saved to and loaded from memory, and
// the drawing calls that go with them (boxes, line state, images by matrix, released images,
// standard fonts in MacRoman). Results are read back by qpdf, pdfinfo, pdftotext and pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "TestTools.h"
#include "document/PageTree.h"
#include "drawing/DrawingState.h"
#include "facade/Folio.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string PageText(const std::string& label) { return Stream("BT /F1 24 Tf 20 300 Td (" + label + ") Tj ET"); }

// Five pages P1..P5 in a tree of three levels: root [A [P1 P2], B [P3, C [P4 P5]]]. The media
// box and the font resources are inherited from the root; P1 links to P3.
std::string NestedFive() {
  return ClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 300 400] /Resources << /Font << /F1 13 0 R >> >> >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Pages /Parent 4 0 R /Kids [9 0 R 10 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 3 0 R /Contents 11 0 R /Annots [14 0 R] >>",
      "<< /Type /Page /Parent 3 0 R /Contents 12 0 R >>",
      "<< /Type /Page /Parent 4 0 R /Contents 15 0 R >>",
      "<< /Type /Page /Parent 5 0 R /Contents 16 0 R >>",
      "<< /Type /Page /Parent 5 0 R /Contents 17 0 R >>",
      PageText("P1"),
      PageText("P2"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 0] /Dest [8 0 R /Fit] /P 6 0 R >>",
      PageText("P3"),
      PageText("P4"),
      PageText("P5"),
  });
}

// The labels pdftotext finds on each page, in page order.
std::vector<std::string> Labels(const fs::path& pdf) {
  std::vector<std::string> out;
  for (int n = 1, count = QpdfPages(pdf); n <= count; ++n) {
    const std::string text = tovel::testsupport::PageText(pdf, n);
    std::string label;
    for (char c : text)
      if (std::isalnum(static_cast<unsigned char>(c))) label += c;
    out.push_back(label);
  }
  return out;
}

// Saves the selected document to memory and writes it into dir/name for the oracles.
fs::path SaveForOracles(TFolio& folio, const fs::path& dir, const std::string& name) {
  const std::string bytes = folio.SaveToString();
  EXPECT_FALSE(bytes.empty());
  const fs::path out = dir / name;
  WriteFile(out, bytes);
  return out;
}

}  // namespace

// Deleting ranges of a three-level tree: the pages go from the nodes that hold them, every
// node's Count is made right (qpdf checks them), the rest keep their order and inherited box.
TEST(FolioEditPages, DeletesRangesAcrossSubtreesOfANestedTree) {
  const fs::path dir = ScratchDir("folio-edit", "delete");
  struct Case {
    int32_t start, count, selectedBefore;
    int32_t result;  // pages left, 0 when refused
    std::vector<std::string> labels;
    int32_t selectedAfter;
  };
  const Case cases[] = {
      {2, 1, 4, 4, {"P1", "P3", "P4", "P5"}, 3},  // the selected page moves down with its page
      {3, 2, 3, 3, {"P1", "P2", "P5"}, 3},        // across subtrees; the selected one went
      {4, 10, 5, 3, {"P1", "P2", "P3"}, 3},       // runs past the end: stops at the last page
      {1, 1, 1, 4, {"P2", "P3", "P4", "P5"}, 1},
      {1, 5, 2, 0, {"P1", "P2", "P3", "P4", "P5"}, 2},  // every page: refused
      {0, 1, 2, 0, {"P1", "P2", "P3", "P4", "P5"}, 2},
      {6, 1, 2, 0, {"P1", "P2", "P3", "P4", "P5"}, 2},
      {2, 0, 2, 0, {"P1", "P2", "P3", "P4", "P5"}, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("delete " + std::to_string(c.start) + "+" + std::to_string(c.count));
    TFolio folio;
    ASSERT_EQ(folio.LoadFromString(NestedFive(), ""), 1);
    ASSERT_EQ(folio.SelectPage(c.selectedBefore), 1);
    EXPECT_EQ(folio.DeletePages(c.start, c.count), c.result);
    EXPECT_EQ(folio.SelectedPage(), c.selectedAfter);
    EXPECT_EQ(folio.PageCount(), static_cast<int32_t>(c.labels.size()));
    const fs::path out = SaveForOracles(folio, dir, "case" + std::to_string(++n) + ".pdf");
    std::string report;
    EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
    EXPECT_EQ(Labels(out), c.labels);
    EXPECT_EQ(PdfInfo(out, "-f 1 -l 1")["Page    1 size"].substr(0, 9), "300 x 400");
  }
}

// Drawing on the selected page that is still pending is stored before the tree changes, and
// drawing after a deletion goes to the page selected then.
TEST(FolioEditPages, PendingDrawingSurvivesADeletionAndNewPagesTakeTheSelectedSize) {
  const fs::path dir = ScratchDir("folio-edit", "pending");
  TFolio folio;
  ASSERT_EQ(folio.LoadFromString(NestedFive(), ""), 1);
  ASSERT_EQ(folio.SelectPage(4), 1);
  ASSERT_EQ(folio.DrawText(20, 100, "DRAWNONFOUR"), 1);
  ASSERT_EQ(folio.DeletePages(4, 1), 4);  // the drawn page itself goes
  ASSERT_EQ(folio.SelectedPage(), 4);     // P5 took its number
  ASSERT_EQ(folio.DrawText(20, 100, "DRAWNONFIVE"), 1);
  ASSERT_EQ(folio.SelectPage(2), 1);
  ASSERT_EQ(folio.DrawText(20, 100, "DRAWNONTWO"), 1);
  ASSERT_EQ(folio.DeletePages(1, 1), 3);
  EXPECT_EQ(folio.SelectedPage(), 1);  // P2, moved down

  EXPECT_EQ(folio.NewPage(), 4);  // the size of the selected page, which inherits it
  EXPECT_EQ(folio.SelectedPage(), 4);
  EXPECT_DOUBLE_EQ(folio.PageWidth(), 300);
  EXPECT_DOUBLE_EQ(folio.PageHeight(), 400);
  ASSERT_EQ(folio.DrawText(20, 100, "NEWPAGE"), 1);

  const fs::path out = SaveForOracles(folio, dir, "out.pdf");
  std::string report;
  EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
  EXPECT_EQ(Labels(out), (std::vector<std::string>{"P2DRAWNONTWO", "P3", "P5DRAWNONFIVE", "NEWPAGE"}));
  EXPECT_EQ(PdfText(out).find("DRAWNONFOUR"), std::string::npos);
}

// The pages of another open document, nested and with inherited attributes, are copied after
// the selected document's own: their boxes and resources come along, the link from P1 to P3
// lands on the copy of P3, and the source document is left as it was.
TEST(FolioEditPages, MergeDocumentCopiesThePagesOfAnotherDocument) {
  const fs::path dir = ScratchDir("folio-edit", "merge");
  TFolio folio;
  ASSERT_EQ(folio.LoadFromString(NestedFive(), ""), 1);
  const int32_t source = folio.SelectedDocument();
  const int32_t target = folio.NewDocument();
  ASSERT_EQ(folio.DrawText(20, 700, "FIRST"), 1);  // pending on the target's page 1
  EXPECT_EQ(folio.MergeDocument(12345), 0);
  ASSERT_EQ(folio.MergeDocument(source), 1);
  EXPECT_EQ(folio.PageCount(), 6);
  EXPECT_EQ(folio.SelectedPage(), 1);

  TPDFDocument* doc = folio.SelDoc();
  TPDFPageTree* tree = doc->PageTree();
  const TPDFArray* annots = ToArray(doc->Resolve(tree->GetPage(2)->FindValueByKeyName("Annots")));
  ASSERT_TRUE(annots);
  const TPDFDictionary* link = ToDictionary(doc->Resolve(annots->Item(0)));
  ASSERT_TRUE(link);
  const TPDFArray* dest = ToArray(link->FindValueByKeyName("Dest"));
  ASSERT_TRUE(dest);
  EXPECT_EQ(ToIndRef(dest->Item(0))->ObjNum(), tree->GetPage(4)->IndObjNum());
  EXPECT_EQ(ToIndRef(link->FindValueByKeyName("P"))->ObjNum(), tree->GetPage(2)->IndObjNum());

  const fs::path out = SaveForOracles(folio, dir, "merged.pdf");
  std::string report;
  EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
  EXPECT_EQ(Labels(out), (std::vector<std::string>{"FIRST", "P1", "P2", "P3", "P4", "P5"}));
  const auto info = PdfInfo(out, "-f 1 -l 6");
  EXPECT_EQ(info.at("Page    1 size").substr(0, 9), "612 x 792");
  EXPECT_EQ(info.at("Page    6 size").substr(0, 9), "300 x 400");

  // A document can take its own pages once more; the source was not touched.
  ASSERT_EQ(folio.MergeDocument(target), 1);
  EXPECT_EQ(folio.PageCount(), 12);
  const fs::path twice = SaveForOracles(folio, dir, "twice.pdf");
  EXPECT_EQ(QpdfCheck(twice, "", &report), 0) << report;
  EXPECT_EQ(Labels(twice).back(), "P5");
  ASSERT_EQ(folio.SelectDocument(source), 1);
  EXPECT_EQ(folio.PageCount(), 5);
}

// Trees that lie: a node whose Kids lead back to the root, a Count far above the pages, Kids
// holding junk and a reference to a missing object, a page listed twice, a page that refers to
// numbers above the file's objects. Deleting, adding and
// copying pages must not loop or crash, and the edited tree keeps only what the engine shows:
// qpdf checks it clean and counts the same pages as the engine after loading it again.
TEST(FolioEditPages, EditsOnTreesThatLie) {
  const fs::path dir = ScratchDir("folio-edit", "lying");
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  auto doc = [&](const std::string& rootKids, const std::string& count, const std::string& node) {
    return ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids " + rootKids + " /Count " + count +
                           " /MediaBox [0 0 300 400] /Resources << /Font << /F1 3 0 R >> >> >>",
                       font, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
                       "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>", node, PageText("A"), PageText("B")});
  };
  const struct {
    const char* name;
    std::string pdf;
  } cases[] = {
      {"loop", doc("[4 0 R 6 0 R]", "3", "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 2 0 R 6 0 R] /Count 2 >>")},
      {"count", doc("[4 0 R 5 0 R]", "100", "<< /Type /Pages /Kids [] /Count 0 >>")},
      {"junk", doc("[4 0 R /Junk 99 0 R 12 5 0 R]", "3", "null")},
      {"twice", doc("[4 0 R 4 0 R 5 0 R]", "3", "null")},
      // References to numbers above the file's objects, which the copies themselves then take.
      {"dangling", doc("[4 0 R 5 0 R 6 0 R]", "3",
                       "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [9 0 R 10 0 R 11 0 R 12 0 R 13 0 R] "
                       "/PieceInfo << /A 14 0 R /B 15 0 R /C 16 0 R >> >>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFolio folio;
    ASSERT_EQ(folio.LoadFromString(c.pdf, ""), 1);
    const int32_t loaded = folio.PageCount();
    ASSERT_GE(loaded, 2);
    EXPECT_EQ(folio.DeletePages(1, 1), loaded - 1);
    EXPECT_EQ(folio.NewPage(), loaded);
    ASSERT_EQ(folio.MergeDocument(folio.SelectedDocument()), 1);
    EXPECT_EQ(folio.PageCount(), 2 * loaded);
    const std::string saved = folio.SaveToString();
    const fs::path out = dir / (std::string(c.name) + ".pdf");
    WriteFile(out, saved);
    ASSERT_EQ(folio.LoadFromString(saved, ""), 1);
    EXPECT_EQ(folio.PageCount(), 2 * loaded);
    EXPECT_EQ(QpdfPages(out), 2 * loaded);
    std::string report;
    EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
  }
}

// Pages of a document opened with its password come out plain in an unprotected target: their
// strings and streams are copied as the source decrypted them.
TEST(FolioEditPages, MergeDocumentFromAProtectedSource) {
  const fs::path dir = ScratchDir("folio-edit", "merge-protected");
  WriteFile(dir / "plain.pdf", NestedFive());
  const fs::path locked = dir / "locked.pdf";
  ASSERT_EQ(RunCommand("qpdf --encrypt user owner 128 --use-aes=y -- " + Quote(dir / "plain.pdf") + " " + Quote(locked))
                .status,
            0);
  TFolio folio;
  ASSERT_EQ(folio.LoadFromFile(locked.string(), "user"), 1);
  const int32_t source = folio.SelectedDocument();
  ASSERT_NE(folio.NewDocument(), 0);
  ASSERT_EQ(folio.MergeDocument(source), 1);
  const fs::path out = SaveForOracles(folio, dir, "merged.pdf");
  std::string report;
  EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
  EXPECT_EQ(Labels(out), (std::vector<std::string>{"", "P1", "P2", "P3", "P4", "P5"}));
}

// Memory round trip: what SaveToStream writes loads again from a string or a stream with the
// same pages and information; a stream that refuses the bytes is a failed save (403).
TEST(FolioEditMemory, SavesToAndLoadsFromMemory) {
  TFolio folio;
  ASSERT_EQ(folio.LoadFromString(NestedFive(), ""), 1);
  ASSERT_EQ(folio.SetInformation(2, "In memory"), 1);
  ASSERT_EQ(folio.DeletePages(2, 1), 4);
  std::ostringstream out;
  ASSERT_EQ(folio.SaveToStream(out), 1);
  const std::string bytes = out.str();
  EXPECT_EQ(bytes.rfind("%PDF-1.4", 0), 0u);

  ASSERT_EQ(folio.LoadFromString(bytes, ""), 1);
  EXPECT_EQ(folio.PageCount(), 4);
  EXPECT_EQ(folio.GetInformation(2), "In memory");
  std::istringstream in(folio.SaveToString());
  ASSERT_EQ(folio.LoadFromStream(in, ""), 1);
  EXPECT_EQ(folio.PageCount(), 4);
  EXPECT_EQ(folio.DocumentCount(), 4);
  EXPECT_EQ(folio.LoadFromString("%PDF-1.4\nnothing here\n", ""), 0);
  EXPECT_EQ(folio.LastErrorCode(), 401);

  std::ostringstream refusing;
  refusing.setstate(std::ios::badbit);
  EXPECT_EQ(folio.SaveToStream(refusing), 0);
  EXPECT_EQ(folio.LastErrorCode(), 403);
}

// With MacRoman chosen, a standard text font carries /MacRomanEncoding, writes accented letters
// with their MacRoman codes and keeps each letter's width; with the standard encoding it carries
// no encoding entry and writes the typographic quotes and dashes by their StandardEncoding codes.
// pdftotext reads the text back, pdffonts the encodings. Deprecated and MacExpert are refused.
TEST(FolioEditFonts, StandardFontsInMacRomanAndStandardEncoding) {
  const fs::path dir = ScratchDir("folio-edit", "encodings");
  TFolio folio;
  EXPECT_EQ(folio.SetFontEncoding(3), 0);
  EXPECT_EQ(folio.SetFontEncoding(4), 0);
  EXPECT_EQ(folio.SetFontEncoding(6), 0);
  ASSERT_EQ(folio.SetFontEncoding(1), 1);
  ASSERT_NE(folio.AddStandardFont(4), 0);  // Helvetica in MacRoman
  TPDFFont* font = TDrawingState::Of(*folio.SelDoc()).SelFont();
  ASSERT_TRUE(font);
  EXPECT_EQ(font->GetCharacterCodes(u"\u00e9\u00c4"), "\x8e\x80");
  EXPECT_EQ(font->CharWidth(u'\u00e9'), 556);  // eacute
  EXPECT_EQ(font->CharWidth(u'\u00c4'), 667);  // Adieresis
  EXPECT_EQ(font->CharWidth(u'W'), 944);
  ASSERT_EQ(folio.DrawText(50, 700, "Caf\u00e9 \u00c4pfel \u00fcber"), 1);

  ASSERT_EQ(folio.SetFontEncoding(0), 1);
  ASSERT_NE(folio.AddStandardFont(8), 0);  // Times-Roman in its built-in encoding
  font = TDrawingState::Of(*folio.SelDoc()).SelFont();
  EXPECT_EQ(font->FixWideText(u"\u2019'\u2014\u00e9"), u"\u2019'\u2014");  // no e-acute
  EXPECT_EQ(font->GetCharacterCodes(u"\u2019'\u2014"), "\x27\xa9\xd0");
  EXPECT_EQ(font->CharWidth(u'\u2014'), 1000);  // emdash
  ASSERT_EQ(folio.DrawText(50, 600, "It\u2019s \u201cquoted\u201d \u2014 'plain' caf\u00e9"), 1);
  ASSERT_EQ(folio.SetFontEncoding(2), 1);
  ASSERT_NE(folio.AddStandardFont(0), 0);  // Courier, WinAnsi again
  ASSERT_EQ(folio.DrawText(50, 500, "na\u00efve"), 1);

  const fs::path out = SaveForOracles(folio, dir, "encodings.pdf");
  std::string report;
  EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("Caf\u00e9 \u00c4pfel \u00fcber"), std::string::npos) << text;
  EXPECT_NE(text.find("It\u2019s \u201cquoted\u201d \u2014 'plain' caf\n"), std::string::npos) << text;
  EXPECT_NE(text.find("na\u00efve"), std::string::npos) << text;
  const std::string fonts = RunCommand("pdffonts " + Quote(out)).out;
  EXPECT_NE(fonts.find("MacRoman"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("WinAnsi"), std::string::npos) << fonts;
  const std::string qdf = RunCommand("qpdf --qdf --object-streams=disable " + Quote(out) + " - 2>/dev/null").out;
  const size_t times = qdf.find("/BaseFont /Times-Roman");
  ASSERT_NE(times, std::string::npos);
  EXPECT_EQ(qdf.substr(times, qdf.find(">>", times) - times).find("/Encoding"), std::string::npos);
}

// A metafile is a form whose box has its shorter side 1: placed by a matrix it is first brought
// to the unit square, so the matrix of its size in points (72 to the inch) covers exactly that
// size, as a picture's would. Inkscape writes the EMF: a red 100 x 50 mm rectangle.
TEST(FolioEditImages, MetafileByMatrixFillsTheUnitSquare) {
  const fs::path dir = ScratchDir("folio-edit", "metafile");
  const fs::path svg = dir / "red.svg", emf = dir / "red.emf";
  WriteFile(svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"50mm\" viewBox=\"0 0 100 50\">"
            "<rect x=\"0\" y=\"0\" width=\"100\" height=\"50\" fill=\"#ff0000\"/></svg>");
  RunCommand("inkscape " + Quote(svg) + " --export-type=emf --export-filename=" + Quote(emf) + " >/dev/null 2>&1");
  ASSERT_TRUE(fs::exists(emf));

  TFolio folio;
  ASSERT_NE(folio.AddImageFromFile(emf.string(), 0), 0);
  const int w = folio.ImageWidth(), h = folio.ImageHeight();  // the frame in points, about 283 x 142
  EXPECT_NEAR(w, 283, 5);
  EXPECT_NEAR(h, 142, 5);
  EXPECT_EQ(folio.ImageHorizontalResolution(), 72);
  EXPECT_EQ(folio.ImageVerticalResolution(), 72);
  ASSERT_EQ(folio.DrawImageMatrix(w, 0, 0, h, 100, 100), 1);

  const fs::path out = SaveForOracles(folio, dir, "metafile.pdf");
  std::string report;
  EXPECT_EQ(QpdfCheck(out, "", &report), 0) << report;
  const std::string pgm = RunCommand("pdftoppm -r 72 -gray " + Quote(out) + " 2>/dev/null").out;
  ASSERT_GT(pgm.size(), 612u * 792u);
  const std::string pixels = pgm.substr(pgm.size() - 612u * 792u);
  auto grey = [&](int x, int y) { return static_cast<unsigned char>(pixels[static_cast<size_t>(y * 612 + x)]); };
  // Red is mid-grey; the picture spans x 100..100+w and rows 692-h..692 (bottom 100 points up).
  const int top = 692 - h, right = 100 + w;
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{110, 682}, {right - 10, top + 10}, {100 + w / 2, 692 - h / 2}})
    EXPECT_LT(grey(x, y), 160) << x << "," << y;
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{right + 10, 692 - h / 2}, {100 + w / 2, top - 10}, {90, 682}, {110, 702}})
    EXPECT_GT(grey(x, y), 240) << x << "," << y;
}
