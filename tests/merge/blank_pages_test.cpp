// Blank pages for two-sided printing, read back by qpdf and poppler: an empty page after each
// input but the last whose number of pages taken is odd, shown as that input's last page is shown.
#include "merge/FileMerge.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GreyRender.h"
#include "PdfFixture.h"
#include "merge_fixtures.h"

namespace fs = std::filesystem;
using namespace tovel;

namespace {

// Each page's boxes and turn as pdfinfo shows them: "MediaBox ... CropBox ... rot N".
std::vector<std::string> PopplerBoxes(const fs::path& pdf, int pages) {
  const std::string text =
      testsupport::RunCommand("pdfinfo -box -f 1 -l " + std::to_string(pages) + " " + testsupport::Quote(pdf)).out;
  std::map<int, std::map<std::string, std::string>> byPage;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string page, key, value, word;
    int n = 0;
    if (!(words >> page >> n >> key) || page != "Page") continue;
    while (words >> word) value += word + " ";
    byPage[n][key] = value;
  }
  std::vector<std::string> out;
  for (int n = 1; n <= pages; ++n)
    out.push_back("MediaBox " + byPage[n]["MediaBox:"] + "CropBox " + byPage[n]["CropBox:"] + "rot " +
                  byPage[n]["rot:"]);
  return out;
}

struct TBlankInput {
  TBlankInput(int pages, std::string range = {}, std::string rootExtra = {}, std::string lastPageExtra = {})
      : Pages(pages),
        Range(std::move(range)),
        RootExtra(std::move(rootExtra)),
        LastPageExtra(std::move(lastPageExtra)) {}
  int Pages = 1;
  std::string Range;  // pages taken; empty for all
  // Entries added to the page-tree root and to the last page (inherited and own boxes, turns).
  std::string RootExtra, LastPageExtra;
};

struct TBlankCase {
  const char* Name;
  std::vector<TBlankInput> Inputs;
  // The output pages: "iNpK" for page K of input N, "blank" for an added page.
  std::vector<std::string> Pages;
};

fs::path MakeInput(const fs::path& dir, size_t index, const TBlankInput& in) {
  std::vector<std::string> contents;
  for (int k = 1; k <= in.Pages; ++k)
    // GCC 12 misreads a literal added to a temporary string (-Wrestrict): appended instead.
    contents.push_back(testsupport::TextContent(
        std::string("i").append(std::to_string(index + 1)).append("p").append(std::to_string(k))));
  testsupport::TPdfFixture f = testsupport::PagesDocument(contents);
  std::string& root = f.Objects[1].Body;
  root.insert(root.size() - 2, in.RootExtra + " ");
  if (in.Pages > 0 && !in.LastPageExtra.empty()) {
    std::string& last = f.Objects[f.Objects.size() - 2].Body;
    // The page's own MediaBox gives way when the extra entries bring one.
    if (in.LastPageExtra.find("MediaBox") != std::string::npos)
      last.replace(last.find("/MediaBox"), std::string("/MediaBox [ 0 0 200 80 ]").size(), "");
    last.insert(last.size() - 2, in.LastPageExtra + " ");
  }
  return testsupport::SaveFile(dir / ("in" + std::to_string(index + 1) + ".pdf"), f.Build());
}

// Merges files into out, with blank pages after odd inputs when asked; the reason of a failure,
// empty when the output was written.
std::string MergeInto(const std::vector<std::string>& files, const fs::path& out, bool blankIfOdd, bool compact = false,
                      std::vector<std::string> ranges = {}) {
  TMergeExtras extras;
  extras.BlankIfOdd = blankIfOdd;
  extras.Compact = compact;
  extras.PageRanges = std::move(ranges);
  TMergeContext ctx;
  ctx.Extras = &extras;
  if (MergeFileList(files, out.string(), ctx) == static_cast<int32_t>(files.size())) return {};
  return ctx.Cause.Reason.empty() ? "the merge failed" : ctx.Cause.Reason;
}

TEST(BlankIfOdd, EachInputButTheLastStartsOnAFrontSide) {
  const std::vector<TBlankCase> cases = {
      {"1, 2 and 3 pages", {{1}, {2}, {3}}, {"i1p1", "blank", "i2p1", "i2p2", "i3p1", "i3p2", "i3p3"}},
      {"every input even", {{2}, {4}}, {"i1p1", "i1p2", "i2p1", "i2p2", "i2p3", "i2p4"}},
      {"the last input odd gets nothing after it", {{3}, {1}}, {"i1p1", "i1p2", "i1p3", "blank", "i2p1"}},
      {"page ranges count, not the file's pages",
       {{4, "1-3"}, {3, "3,1"}, {1}},
       {"i1p1", "i1p2", "i1p3", "blank", "i2p3", "i2p1", "i3p1"}},
      {"inputs without pages add nothing and do not count", {{0}, {1}, {0}, {1}, {0}}, {"i2p1", "blank", "i4p1"}},
      // The first input's root turns its own pages; the blank after the second input hangs under
      // that root and must not inherit its turn.
      {"a turned, landscape or cropped last page, own or inherited",
       {{1, "", "/Rotate 180", ""},
        {3, "", "/Rotate 90 /MediaBox [ 0 0 300 100 ]", "/CropBox [ 10 5 190 75 ]"},
        {1, "", "", "/MediaBox [ -50 -50 250 400 ]"},
        {1}},
       {"i1p1", "blank", "i2p1", "i2p2", "i2p3", "blank", "i3p1", "blank", "i4p1"}},
  };
  for (const bool compact : {false, true})
    for (const TBlankCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (compact ? ", compact" : ""));
      const auto dir = testsupport::TestScratchDir("merge", "blank");
      std::vector<std::string> files, ranges;
      for (size_t i = 0; i < c.Inputs.size(); ++i) {
        files.push_back(MakeInput(dir, i, c.Inputs[i]).string());
        ranges.push_back(c.Inputs[i].Range);
      }
      const fs::path out = dir / "out.pdf";
      ASSERT_EQ(MergeInto(files, out, true, compact, ranges), "");
      std::string check;
      EXPECT_EQ(testsupport::QpdfCheck(out, "", &check), 0) << check;
      const int pages = static_cast<int>(c.Pages.size());
      ASSERT_EQ(testsupport::QpdfPages(out), pages);
      const std::vector<std::string> boxes = PopplerBoxes(out, pages);
      for (int k = 1; k <= pages; ++k) {
        const std::string& want = c.Pages[static_cast<size_t>(k - 1)];
        SCOPED_TRACE("page " + std::to_string(k) + " " + want);
        const std::string text = testsupport::PageText(out, k);
        if (want != "blank") {
          EXPECT_NE(text.find(want), std::string::npos) << text;
          continue;
        }
        EXPECT_EQ(text.find_first_not_of(" \n\f"), std::string::npos) << text;
        const testsupport::TGrey g = testsupport::Render(out, k);
        ASSERT_GT(g.Width, 0);
        EXPECT_TRUE(testsupport::DarkBox(g, 250).Empty());
        // Shown exactly as the page before it, its input's last page.
        EXPECT_EQ(boxes[static_cast<size_t>(k - 1)], boxes[static_cast<size_t>(k - 2)]);
      }
    }
}

TEST(BlankIfOdd, TheBlankPageIsShownLandscapeAfterALandscapePage) {
  // The box comparison above trusts pdfinfo's view of both pages; this pins the numbers.
  const auto dir = testsupport::TestScratchDir("merge", "blank-landscape");
  const std::vector<std::string> files = {MakeInput(dir, 0, {1, "", "/Rotate 90", "/CropBox [ 10 5 190 75 ]"}).string(),
                                          MakeInput(dir, 1, {1}).string()};
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeInto(files, out, true), "");
  ASSERT_EQ(testsupport::QpdfPages(out), 3);
  EXPECT_EQ(PopplerBoxes(out, 3)[1], "MediaBox 0.00 0.00 200.00 80.00 CropBox 10.00 5.00 190.00 75.00 rot 90 ");
}

TEST(BlankIfOdd, OffChangesNothing) {
  const auto dir = testsupport::TestScratchDir("merge", "blank-off");
  const std::vector<std::string> files = {MakeInput(dir, 0, {1}).string(), MakeInput(dir, 1, {3}).string()};
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeInto(files, out, false), "");
  EXPECT_EQ(testsupport::QpdfPages(out), 4);
}

TEST(BlankIfOdd, ABlankPageGoesOnWithTheLabelsOfTheInputBeforeIt) {
  const auto dir = testsupport::TestScratchDir("merge", "blank-labels");
  testsupport::TPdfFixture roman = testsupport::PagesDocument(
      {testsupport::TextContent("r1"), testsupport::TextContent("r2"), testsupport::TextContent("r3")});
  roman.Objects[0].Body = "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [ 0 << /S /r >> ] >> >>";
  const std::vector<std::string> files = {testsupport::SaveFile(dir / "roman.pdf", roman.Build()),
                                          MakeInput(dir, 1, {1}).string(), MakeInput(dir, 2, {2}).string()};
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeInto(files, out, true), "");
  EXPECT_EQ(testsupport::QpdfCheck(out), 0);
  // Each page's style and number as qpdf works them out: the roman front matter's blank page is
  // iv, the next input counts from 1 and its blank page is 2.
  EXPECT_EQ(testsupport::RunCommand("qpdf --json --json-key=pages " + testsupport::Quote(out) +
                                    " | python3 -c \"import json,sys; print(' '.join(p['label']['/S'][1:] + "
                                    "str(p['label']['/St']) for p in json.load(sys.stdin)['pages']))\"")
                .out,
            "r1 r2 r3 r4 D1 D2 D1 D2\n");
}

}  // namespace
