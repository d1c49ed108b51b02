// Headers and footers through tovel-merge, read back by poppler (pdftotext, pdffonts) and qpdf:
// page numbers across the output, Bates numbers, each page's own file and title, pages turned or
// cropped, and the placeholder syntax with its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "HeaderFooter.h"
#include "TestTools.h"

namespace fs = std::filesystem;
using namespace tovel::testsupport;

namespace {

struct TPage {
  std::string Label;
  std::string Extra = "/MediaBox [0 0 612 792]";  // the page's boxes and turn
};

// A PDF with one page per entry, each showing its label in Helvetica; Title goes in its
// information dictionary when set.
void WriteInput(const fs::path& path, const std::vector<TPage>& pages, const std::string& title = {}) {
  std::vector<std::string> objects;
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back(title.empty() ? "<< >>" : "<< /Title (" + title + ") >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string content = "BT /F1 20 Tf 200 400 Td (" + pages[i].Label + ") Tj ET";
    objects.push_back("<< /Type /Page /Parent 2 0 R " + pages[i].Extra + " /Resources << /Font << /F1 3 0 R >> >> " +
                      "/Contents " + std::to_string(6 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::ofstream(path, std::ios::binary) << ClassicPdf(objects, "/Root 1 0 R /Info 4 0 R");
}

class HeaderFooter : public testing::Test {
protected:
  void SetUp() override {
    root = TestScratchDir("cli-header-footer");
    fs::create_directories(root / "home" / ".config");
  }
  // tovel-merge with args; its exit status, its standard error in err.
  int Merge(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::string command = std::string("HOME=").append(Quote(root / "home")).append(" " TOVEL_MERGE_BIN " -q");
    for (const auto& a : args) command.append(" ").append(Quote(a));
    const TRunResult r = RunCommand(command + " 2>&1");
    if (err) *err = r.out;
    return r.status;
  }
  // Three inputs of 1, 2 and 3 pages: "Aone"; "Bone" "Btwo"; "Cone" "Ctwo" "Cthree".
  std::vector<std::string> ThreeInputs() {
    WriteInput(root / "a.pdf", {{"Aone"}});
    WriteInput(root / "b.pdf", {{"Bone"}, {"Btwo"}}, "Bravo Report");
    WriteInput(root / "c.pdf", {{"Cone"}, {"Ctwo"}, {"Cthree"}});
    return {(root / "a.pdf").string(), (root / "b.pdf").string(), (root / "c.pdf").string()};
  }
  fs::path root;
};

// The page's text on one line, runs of white space made one space.
std::string Flat(const std::string& text) {
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

TEST_F(HeaderFooter, FooterNumbersEveryPageOfTheOutput) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Options;
    // Each output page's text: its label and footer, "" for an added blank page.
    std::vector<std::string> Pages;
  };
  const TCase cases[] = {
      {"compact",
       {},
       {"Aone Page 1 of 6", "Bone Page 2 of 6", "Btwo Page 3 of 6", "Cone Page 4 of 6", "Ctwo Page 5 of 6",
        "Cthree Page 6 of 6"}},
      {"classic layout",
       {"--no-compact"},
       {"Aone Page 1 of 6", "Bone Page 2 of 6", "Btwo Page 3 of 6", "Cone Page 4 of 6", "Ctwo Page 5 of 6",
        "Cthree Page 6 of 6"}},
      // The blank page after "a" is counted but carries no footer.
      {"blank if odd",
       {"--blank-if-odd"},
       {"Aone Page 1 of 7", "", "Bone Page 3 of 7", "Btwo Page 4 of 7", "Cone Page 5 of 7", "Ctwo Page 6 of 7",
        "Cthree Page 7 of 7"}},
      // Pages taken in turn are numbered in the order they are shown.
      {"alternate",
       {"--alternate"},
       {"Aone Page 1 of 6", "Bone Page 2 of 6", "Cone Page 3 of 6", "Btwo Page 4 of 6", "Ctwo Page 5 of 6",
        "Cthree Page 6 of 6"}},
      // Contents and separator pages are counted but carry no footer.
      {"contents and separators",
       {"--toc", "--separator-pages"},
       {"@contents", "@separator", "Aone Page 3 of 10", "@separator", "Bone Page 5 of 10", "Btwo Page 6 of 10",
        "@separator", "Cone Page 8 of 10", "Ctwo Page 9 of 10", "Cthree Page 10 of 10"}},
      // "@pw": a passwords file with the owner's password only.
      {"encrypted",
       {"--encrypt", "aes-256", "--passwords", "@pw"},
       {"Aone Page 1 of 6", "Bone Page 2 of 6", "Btwo Page 3 of 6", "Cone Page 4 of 6", "Ctwo Page 5 of 6",
        "Cthree Page 6 of 6"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path out = root / "out.pdf";
    std::vector<std::string> args = {"-o", out.string(), "--footer", "Page {page} of {pages}"};
    for (const std::string& option : c.Options) args.push_back(option == "@pw" ? (root / "pw.txt").string() : option);
    std::ofstream(root / "pw.txt") << "owner:Own\n";
    for (const auto& in : ThreeInputs()) args.push_back(in);
    std::string err;
    ASSERT_EQ(Merge(args, &err), 0) << err;
    std::string check;
    EXPECT_EQ(QpdfCheck(out, "", &check), 0) << check;
    ASSERT_EQ(QpdfPages(out), static_cast<int>(c.Pages.size()));
    for (size_t k = 0; k < c.Pages.size(); ++k) {
      const std::string text = Flat(PageText(out, static_cast<int>(k) + 1));
      if (c.Pages[k].front() == '@')  // a page the merge drew: no footer on it
        EXPECT_EQ(text.find("Page "), std::string::npos) << k << ": " << text;
      else
        EXPECT_EQ(text, c.Pages[k]) << k;
    }
    // Every page draws with one font subset: poppler lists one font object of that kind (the
    // contents and separator pages have a subset of their own).
    const bool drawn = std::any_of(c.Pages.begin(), c.Pages.end(), [](const std::string& t) { return t[0] == '@'; });
    EXPECT_EQ(RunCommand("pdffonts " + Quote(out) + " | grep -c 'CID TrueType'").out, drawn ? "2\n" : "1\n");
  }
}

TEST_F(HeaderFooter, BatesNumbersFileNamesAndTitlesNameEachPagesOwnInput) {
  const fs::path out = root / "out.pdf";
  std::vector<std::string> args = {"-o",
                                   out.string(),
                                   "--header",
                                   "{file} | {title} | {filepage}/{filepages}",
                                   "--footer",
                                   "ACME-{page:6} {{{pages}}}",
                                   "--number-start",
                                   "123",
                                   "--header-align",
                                   "left",
                                   "--footer-align",
                                   "right"};
  for (const auto& in : ThreeInputs()) args.push_back(in);
  // Only the second page of c is taken: it keeps its own number in its file.
  args.insert(args.end(), {"--pages", "2"});
  std::string err;
  ASSERT_EQ(Merge(args, &err), 0) << err;
  ASSERT_EQ(QpdfPages(out), 4);
  const char* expected[] = {
      "a.pdf | a.pdf | 1/1 Aone ACME-000123 {126}",
      "b.pdf | Bravo Report | 1/2 Bone ACME-000124 {126}",
      "b.pdf | Bravo Report | 2/2 Btwo ACME-000125 {126}",
      "c.pdf | c.pdf | 2/3 Ctwo ACME-000126 {126}",
  };
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(Flat(PageText(out, k)), expected[k - 1]) << k;
}

// A line's box as MuPDF gives it, in the page as it is shown (its CropBox turned by its /Rotate;
// points, y down), and the direction its text runs in there ("1 0": left to right, upright).
struct TLineBox {
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  double PageWidth = 0, PageHeight = 0;
  std::string Direction;
};

std::optional<TLineBox> FindLine(const fs::path& pdf, int page, const std::string& text) {
  const std::string xml =
      RunCommand("mutool draw -F stext -o - " + Quote(pdf) + " " + std::to_string(page) + " 2>/dev/null").out;
  TLineBox box;
  const size_t pageAt = xml.find("<page ");
  if (pageAt == std::string::npos || std::sscanf(xml.c_str() + xml.find("width=", pageAt),
                                                 "width=\"%lf\" height=\"%lf\"", &box.PageWidth, &box.PageHeight) != 2)
    return std::nullopt;
  for (size_t at = xml.find("<line "); at != std::string::npos; at = xml.find("<line ", at + 1)) {
    const size_t end = xml.find("</line>", at);
    std::string chars;
    for (size_t c = xml.find("<char ", at); c < end; c = xml.find("<char ", c + 1)) {
      const size_t value = xml.find(" c=\"", c) + 4;
      chars += xml.substr(value, xml.find('"', value) - value);
    }
    if (chars != text) continue;
    char direction[32] = {};
    if (std::sscanf(xml.c_str() + at, "<line bbox=\"%lf %lf %lf %lf\" wmode=\"%*d\" dir=\"%31[^\"]", &box.XMin,
                    &box.YMin, &box.XMax, &box.YMax, direction) != 5)
      return std::nullopt;
    box.Direction = direction;
    return box;
  }
  return std::nullopt;
}

TEST_F(HeaderFooter, TurnedAndCroppedPagesCarryUprightLinesInsideTheVisiblePage) {
  struct TCase {
    const char* Name;
    std::string Extra;
    double Width, Height;  // the page as it is shown
  };
  const TCase cases[] = {
      {"plain", "/MediaBox [0 0 612 792]", 612, 792},
      {"turned 90", "/MediaBox [0 0 612 792] /Rotate 90", 792, 612},
      {"turned 270", "/MediaBox [0 0 612 792] /Rotate 270", 792, 612},
      {"boxes away from 0 0", "/MediaBox [100 200 712 992] /CropBox [150 250 550 850]", 400, 600},
      {"cropped and turned 180", "/MediaBox [-50 -60 562 732] /CropBox [0 0 400 500] /Rotate 180", 400, 500},
  };
  std::vector<TPage> pages;
  for (const TCase& c : cases) pages.push_back({"Body", c.Extra});
  WriteInput(root / "turned.pdf", pages);
  const fs::path out = root / "out.pdf";
  std::string err;
  ASSERT_EQ(Merge({"-o", out.string(), "--header", "Topline", "--footer", "Bottomline", "--header-align", "left",
                   "--footer-align", "right", "--header-footer-margin", "10", "--header-footer-units", "mm",
                   (root / "turned.pdf").string()},
                  &err),
            0)
      << err;
  const double margin = 10 / 25.4 * 72;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const TCase& c = cases[k];
    SCOPED_TRACE(c.Name);
    const auto top = FindLine(out, static_cast<int>(k) + 1, "Topline");
    const auto bottom = FindLine(out, static_cast<int>(k) + 1, "Bottomline");
    ASSERT_TRUE(top && bottom);
    EXPECT_NEAR(top->PageWidth, c.Width, 0.5);
    EXPECT_NEAR(top->PageHeight, c.Height, 0.5);
    // Upright as shown, the header at the top left and the footer at the bottom right, each
    // against the margin (MuPDF's line box runs from the face's ascender to its descender, a
    // point or two past the ascent and descent the lines are placed by).
    for (const TLineBox& b : {*top, *bottom}) {
      EXPECT_EQ(b.Direction, "1 0");
      EXPECT_GT(b.XMax - b.XMin, 2 * (b.YMax - b.YMin));
    }
    EXPECT_NEAR(top->XMin, margin, 0.5);
    EXPECT_NEAR(top->YMin, margin, 2.5);
    EXPECT_NEAR(bottom->XMax, c.Width - margin, 0.5);
    EXPECT_NEAR(bottom->YMax, c.Height - margin, 2.5);
  }
}

TEST_F(HeaderFooter, AnUnusablePlaceholderIsAUsageErrorNamingIt) {
  WriteInput(root / "a.pdf", {{"Aone"}});
  const struct {
    const char* Option;
    const char* Text;
    const char* Said;
  } cases[] = {
      {"--footer", "Page {pgae}", "--footer: unknown placeholder {pgae}"},
      {"--header", "{file:3}", "--header: placeholder {file:3}: only numbers take a width"},
      {"--header", "x } y", "--header: a lone \"}\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string err;
    EXPECT_EQ(Merge({"-o", (root / "out.pdf").string(), c.Option, c.Text, (root / "a.pdf").string()}, &err), 2);
    EXPECT_NE(err.find(c.Said), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(root / "out.pdf"));
  }
}

TEST(Placeholders, ExpandOrNameWhatIsWrong) {
  const tovel::app::TPageFacts facts{123, 4567, "brief.pdf", "The Brief", 2, 9};
  const struct {
    const char* Text;
    const char* Expanded;  // nullptr: refused
    const char* Error;
  } cases[] = {
      {"", "", ""},
      {"plain text", "plain text", ""},
      {"Page {page} of {pages}", "Page 123 of 4567", ""},
      {"ACME-{page:6}", "ACME-000123", ""},
      {"{page:2}", "123", ""},  // a width never cuts digits
      {"{filepage:3}/{filepages}", "002/9", ""},
      {"{file} - {title}", "brief.pdf - The Brief", ""},
      {"{{page}} }}{{", "{page} }{", ""},
      {"{{{page}}}", "{123}", ""},
      {"{Page}", nullptr, "unknown placeholder {Page}"},
      {"{}", nullptr, "unknown placeholder {}"},
      {"{ page}", nullptr, "unknown placeholder { page}"},
      {"{page", nullptr, "a \"{\" without its \"}\""},
      {"{pa{ge}", nullptr, "a \"{\" without its \"}\""},
      {"a}b", nullptr, "a lone \"}\""},
      {"{page:0}", nullptr, "the width must be a number from 1 to 20"},
      {"{page:21}", nullptr, "the width must be a number from 1 to 20"},
      {"{page:x}", nullptr, "the width must be a number from 1 to 20"},
      {"{page:}", nullptr, "the width must be a number from 1 to 20"},
      {"{title:4}", nullptr, "only numbers take a width"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string error;
    const auto text = tovel::app::TPlaceholderText::Parse(c.Text, error);
    if (c.Expanded) {
      ASSERT_TRUE(text) << error;
      EXPECT_EQ(text->Expand(facts), c.Expanded);
    } else {
      EXPECT_FALSE(text);
      EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
  }
  // Without a title, {title} is the file name.
  std::string error;
  EXPECT_EQ(tovel::app::TPlaceholderText::Parse("{title}", error)->Expand({1, 1, "x.pdf", "", 1, 1}), "x.pdf");
}

}  // namespace
