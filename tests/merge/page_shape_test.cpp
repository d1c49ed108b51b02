// Turned, reversed and alternating pages, and pages brought to one size, read back by qpdf and
// poppler: the order each page's text comes out in, each page's turn (inherited included), its
// boxes, where its links and fields sit, and how it renders next to the page it came from.
#include "merge/FileMerge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GreyRender.h"
#include "PdfFixture.h"
#include "merge/PageShape.h"
#include "merge_fixtures.h"

namespace fs = std::filesystem;
using namespace tovel;

namespace {

// One line per page from qpdf's JSON: "rot=N" (the turn, inherited from the page tree when the
// page has none), then for each annotation "rect=..." and, for a link, "dest=pK:..." (the page it
// shows, by its place in the output, and the destination's numbers).
constexpr const char* kPageFacts = R"(
import json, sys
d = json.load(sys.stdin)
objs = d['qpdf'][1]
def val(r):
    if isinstance(r, str) and r.endswith(' R'):
        return objs.get('obj:' + r, {}).get('value')
    return r
def num(x):
    return ('%.2f' % x).rstrip('0').rstrip('.') if isinstance(x, (int, float)) else str(x)
pages = [p['object'] for p in d['pages']]
for p in pages:
    o = val(p)
    cur, rot, depth = o, 0, 0
    while cur is not None and depth < 50:
        if '/Rotate' in cur:
            rot = cur['/Rotate']
            break
        cur, depth = val(cur.get('/Parent')), depth + 1
    out = ['rot=%d' % rot]
    for a in (val(o.get('/Annots')) or []):
        a = val(a)
        out.append('rect=' + ','.join(num(x) for x in val(a['/Rect'])))
        dest = val(a.get('/Dest')) or (val(a.get('/A')) or {}).get('/D')
        dest = val(dest)
        if isinstance(dest, list):
            out.append('dest=p%d:%s' % (pages.index(dest[0]) + 1, ','.join(num(x) for x in dest[1:])))
    print(' '.join(out))
)";

std::vector<std::string> PageFacts(const fs::path& pdf) {
  const fs::path script = pdf.parent_path() / "facts.py";
  testsupport::WriteFile(script, kPageFacts);
  const std::string text =
      testsupport::RunCommand("qpdf --json=2 " + testsupport::Quote(pdf) + " | python3 " + testsupport::Quote(script))
          .out;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each page's size as shown: pdfinfo's size (of the page as stored) with width and height swapped
// for a quarter turn, "W x H" with two decimals.
std::vector<std::string> PopplerSizes(const fs::path& pdf, int pages) {
  const std::string text =
      testsupport::RunCommand("pdfinfo -f 1 -l " + std::to_string(pages) + " " + testsupport::Quote(pdf)).out;
  std::vector<std::pair<double, double>> stored;
  std::vector<std::string> sizes;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Page", 0) != 0) continue;
    if (const size_t at = line.find(" size: "); at != std::string::npos) {
      std::istringstream words(line.substr(at + 7));
      double w = 0, h = 0;
      std::string x;
      words >> w >> x >> h;
      stored.emplace_back(w, h);
    } else if (const size_t rot = line.find(" rot: "); rot != std::string::npos && !stored.empty()) {
      auto [w, h] = stored.back();
      if (std::stoi(line.substr(rot + 6)) % 180) std::swap(w, h);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f x %.2f", w, h);
      sizes.push_back(buf);
    }
  }
  return sizes;
}

struct TShapeInput {
  int Pages = 1;
  std::string Range = {};  // pages taken; empty for all
  int Rotate = 0;          // degrees added
  bool Reverse = false;    // back to front
  std::string RootExtra = {}, FirstPageExtra = {};
};

// Input index+1 with pages whose text is "iNpK", 200 x 80 points each.
fs::path MakeInput(const fs::path& dir, size_t index, const TShapeInput& in) {
  std::vector<std::string> contents;
  for (int k = 1; k <= in.Pages; ++k)
    contents.push_back(testsupport::TextContent(
        std::string("i").append(std::to_string(index + 1)).append("p").append(std::to_string(k))));
  testsupport::TPdfFixture f = testsupport::PagesDocument(contents);
  std::string& root = f.Objects[1].Body;
  root.insert(root.size() - 2, in.RootExtra + " ");
  if (in.Pages > 0) f.Objects[3].Body.insert(f.Objects[3].Body.size() - 2, in.FirstPageExtra + " ");
  return testsupport::SaveFile(dir / ("in" + std::to_string(index + 1) + ".pdf"), f.Build());
}

// Merges files into out by Extras (the inputs' own modifiers added); the failure's reason, empty
// when the output was written.
std::string MergeInto(const fs::path& dir, const std::vector<TShapeInput>& inputs, TMergeExtras extras,
                      const fs::path& out) {
  std::vector<std::string> files;
  for (size_t i = 0; i < inputs.size(); ++i) {
    files.push_back(MakeInput(dir, i, inputs[i]).string());
    extras.PageRanges.push_back(inputs[i].Range);
    extras.Rotations.push_back(inputs[i].Rotate);
    extras.Reversed.push_back(inputs[i].Reverse);
  }
  TMergeContext ctx;
  ctx.Extras = &extras;
  ctx.IDSource = [] { return std::string(16, 'i'); };
  if (MergeFileList(files, out.string(), ctx) == static_cast<int32_t>(files.size())) return {};
  return ctx.Cause.Reason.empty() ? "the merge failed" : ctx.Cause.Reason;
}

struct TOrderCase {
  const char* Name;
  std::vector<TShapeInput> Inputs;
  bool Alternate;
  // The output pages: "iNpK@R", page K of input N shown turned by R.
  std::vector<std::string> Pages;
};

TEST(ShapedPages, OrderAndTurnOfEveryPage) {
  const std::vector<TOrderCase> cases = {
      {"turns add to the page's own and to the inherited turn",
       {{2, "", 180, false, "/Rotate 90"}, {2, "", 90, false, "", "/Rotate 270"}},
       false,
       {"i1p1@270", "i1p2@270", "i2p1@0", "i2p2@90"}},
      {"reversal of all pages and of a range",
       {{3, "", 0, true}, {4, "2-4", 0, true}},
       false,
       {"i1p3@0", "i1p2@0", "i1p1@0", "i2p4@0", "i2p3@0", "i2p2@0"}},
      {"fronts and reversed backs come out in reading order",
       {{3}, {3, "", 0, true}},
       true,
       {"i1p1@0", "i2p3@0", "i1p2@0", "i2p2@0", "i1p3@0", "i2p1@0"}},
      {"an input that runs out leaves the others in turn",
       {{1}, {3, "", 90}, {2, "2,1"}},
       true,
       {"i1p1@0", "i2p1@90", "i3p2@0", "i2p2@90", "i3p1@0", "i2p3@90"}},
      {"an input without pages takes no turn",
       {{2}, {0}, {2, "", 0, true}},
       true,
       {"i1p1@0", "i3p2@0", "i1p2@0", "i3p1@0"}},
      {"the first input's inherited turn does not reach the others' pages",
       {{2, "", 0, false, "/Rotate 180"}, {1}},
       true,
       {"i1p1@180", "i2p1@0", "i1p2@180"}},
  };
  for (const bool compact : {false, true})
    for (const TOrderCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (compact ? ", compact" : ""));
      const auto dir = testsupport::TestScratchDir("merge", "shape-order");
      TMergeExtras extras;
      extras.Alternate = c.Alternate;
      extras.Compact = compact;
      const fs::path out = dir / "out.pdf";
      ASSERT_EQ(MergeInto(dir, c.Inputs, extras, out), "");
      std::string check;
      EXPECT_EQ(testsupport::QpdfCheck(out, "", &check), 0) << check;
      const int pages = static_cast<int>(c.Pages.size());
      ASSERT_EQ(testsupport::QpdfPages(out), pages);
      const std::vector<std::string> facts = PageFacts(out);
      ASSERT_EQ(facts.size(), c.Pages.size());
      for (int k = 1; k <= pages; ++k) {
        const std::string& want = c.Pages[static_cast<size_t>(k - 1)];
        SCOPED_TRACE("page " + std::to_string(k) + " " + want);
        const std::string text = testsupport::PageText(out, k);
        EXPECT_NE(text.find(want.substr(0, want.find('@'))), std::string::npos) << text;
        EXPECT_EQ(facts[static_cast<size_t>(k - 1)], "rot=" + want.substr(want.find('@') + 1));
      }
    }
}

TEST(ShapedPages, AlternatingKeepsOutlinesOnTheirPagesAndNumbersTheLabels) {
  const auto dir = testsupport::TestScratchDir("merge", "shape-outline");
  // The backs carry roman labels and an outline item on their second page.
  testsupport::TPdfFixture backs =
      testsupport::PagesDocument({testsupport::TextContent("b1"), testsupport::TextContent("b2")});
  backs.Objects[0].Body = "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /PageLabels << /Nums [ 0 << /S /r >> ] >> >>";
  backs.Objects.push_back({8, "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>"});
  backs.Objects.push_back({9, "<< /Title (Second back) /Parent 8 0 R /Dest [ 6 0 R /XYZ 0 80 null ] >>"});
  testsupport::TPdfFixture fronts =
      testsupport::PagesDocument({testsupport::TextContent("f1"), testsupport::TextContent("f2")});
  const std::vector<std::string> files = {testsupport::SaveFile(dir / "fronts.pdf", fronts.Build()),
                                          testsupport::SaveFile(dir / "backs.pdf", backs.Build())};
  TMergeExtras extras;
  extras.Alternate = true;
  TMergeContext ctx;
  ctx.Extras = &extras;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeFileList(files, out.string(), ctx), 2);
  EXPECT_EQ(testsupport::QpdfCheck(out), 0);
  EXPECT_EQ(testsupport::RunCommand("pdftotext " + testsupport::Quote(out) + " - | tr -s '\\n\\f' ' '").out,
            "f1 b1 f2 b2 ");
  const std::string json =
      "qpdf --json=2 " + testsupport::Quote(out) + " | python3 -c \"import json,sys; d=json.load(sys.stdin); ";
  EXPECT_EQ(testsupport::RunCommand(json + "print([(o['title'], o['destpageposfrom1']) for o in d['outlines']])\"").out,
            "[('Second back', 4)]\n");
  EXPECT_EQ(
      testsupport::RunCommand(json + "print(' '.join(p['label']['/S'][1:] + str(p['label'].get('/St', 1)) for p in "
                                     "d['pages']))\"")
          .out,
      "D1 D2 D3 D4\n");
  ASSERT_EQ(ctx.Report.size(), 2U);
  ASSERT_EQ(ctx.Report[1].Dropped.size(), 1U);
  EXPECT_EQ(ctx.Report[1].Dropped[0].Kind, kReportPageLabels);
}

TEST(ShapedPages, OffLeavesTheOutputAsItWas) {
  const auto dir = testsupport::TestScratchDir("merge", "shape-off");
  const fs::path plain = dir / "plain.pdf", zero = dir / "zero.pdf";
  const std::vector<TShapeInput> inputs = {{2}, {3, "", 0, false, "/Rotate 90"}};
  ASSERT_EQ(MergeInto(dir, inputs, {}, plain), "");
  std::vector<std::string> files = {(dir / "in1.pdf").string(), (dir / "in2.pdf").string()};
  TMergeContext ctx;
  ctx.IDSource = [] { return std::string(16, 'i'); };
  // No extras at all: what callers without these settings get.
  ASSERT_EQ(MergeFileList(files, zero.string(), ctx), 2);
  EXPECT_EQ(testsupport::ReadFile(plain), testsupport::ReadFile(zero));
}

// ---- One page size -------------------------------------------------------------------------

// A page of 200 x 80 with text, a link to the second page (XYZ 10 70) and a text field's widget;
// the second page is 300 x 300 with a box drawn from 100,100 to 200,200 and a FitR link back.
std::string SizedDocument() {
  testsupport::TPdfFixture f =
      testsupport::PagesDocument({testsupport::TextContent("first"), testsupport::TextContent("second")});
  f.Objects[0].Body = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 11 0 R ] >> >>";
  f.Objects[3].Body =
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 80 ] /Resources << /Font << /F1 3 0 R >> >> "
      "/Contents 5 0 R /Annots [ 10 0 R 11 0 R ] >>";
  const std::string box = "0 g 100 100 100 100 re f BT /F1 18 Tf 20 40 Td (second) Tj ET";
  f.Objects[5].Body =
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 300 300 ] /Resources << /Font << /F1 3 0 R >> >> "
      "/Contents 7 0 R /Annots [ << /Type /Annot /Subtype /Link /Rect [ 0 0 50 50 ] /Border [ 0 0 0 ] "
      "/A << /S /GoTo /D [ 4 0 R /FitR 10 10 60 60 ] >> >> ] >>";
  f.Objects[6].Body = "<< /Length " + std::to_string(box.size()) + " >>\nstream\n" + box + "\nendstream";
  f.Objects.push_back({10,
                       "<< /Type /Annot /Subtype /Link /Rect [ 10 10 100 30 ] /Border [ 0 0 0 ] "
                       "/Dest [ 6 0 R /XYZ 10 70 null ] >>"});
  f.Objects.push_back({11, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [ 20 50 120 70 ] /P 4 0 R >>"});
  return f.Build();
}

TEST(PageSize, EveryPageTakesTheWidthAndWhatLiesOnItMovesWithIt) {
  struct TSizeCase {
    const char* Name;
    TPageSizeRule Rule;
    bool Fit;
    int Rotate;  // of the input
    std::vector<std::string> Sizes;
    std::vector<std::string> Facts;
  };
  // A4 is 595.28 wide: the first page scales by 2.9764, the second by 1.9843.
  const std::vector<TSizeCase> cases = {
      {"a4 width",
       psA4,
       false,
       0,
       {"595.28 x 238.11", "595.28 x 595.28"},
       {"rot=0 rect=29.76,29.76,297.64,89.29 dest=p2:/XYZ,19.84,138.9,None rect=59.53,148.82,357.17,208.35",
        "rot=0 rect=0,0,99.21,99.21 dest=p1:/FitR,29.76,29.76,178.58,178.58"}},
      // Turned, the first page shows 80 x 200: A4's height limits it, not its width.
      {"inside the whole of A4",
       psA4,
       true,
       90,
       {"336.76 x 841.89", "595.28 x 595.28"},
       {"rot=90 rect=42.09,42.09,420.94,126.28 dest=p2:/XYZ,19.84,138.9,None rect=84.19,210.47,505.13,294.66",
        "rot=90 rect=0,0,99.21,99.21 dest=p1:/FitR,42.09,42.09,252.57,252.57"}},
      {"the widest page's width",
       psWidest,
       false,
       0,
       {"300.00 x 120.00", "300.00 x 300.00"},
       {"rot=0 rect=15,15,150,45 dest=p2:/XYZ,10,70,None rect=30,75,180,105",
        "rot=0 rect=0,0,50,50 dest=p1:/FitR,15,15,90,90"}},
      // Turned a quarter, the first page shows 80 wide: its width as shown is what scales.
      {"the width as shown on a turned page",
       psFirst,
       false,
       90,
       {"80.00 x 200.00", "80.00 x 80.00"},
       {"rot=90 rect=10,10,100,30 dest=p2:/XYZ,2.67,18.67,None rect=20,50,120,70",
        "rot=90 rect=0,0,13.33,13.33 dest=p1:/FitR,10,10,60,60"}},
  };
  for (const TSizeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto dir = testsupport::TestScratchDir("merge", "page-size");
    const std::string file = testsupport::SaveFile(dir / "in.pdf", SizedDocument());
    TMergeExtras extras;
    extras.PageSize = c.Rule;
    extras.PageSizeFit = c.Fit;
    extras.Rotations = {c.Rotate, c.Rotate};
    // Two copies of the input: the second copy's fields are renamed, its pages scaled as well.
    extras.SeparateFields = true;
    TMergeContext ctx;
    ctx.Extras = &extras;
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(MergeFileList({file, file}, out.string(), ctx), 2);
    std::string check;
    EXPECT_EQ(testsupport::QpdfCheck(out, "", &check), 0) << check;
    ASSERT_EQ(testsupport::QpdfPages(out), 4);
    const std::vector<std::string> sizes = PopplerSizes(out, 4);
    const std::vector<std::string> facts = PageFacts(out);
    ASSERT_EQ(sizes.size(), 4U);
    ASSERT_EQ(facts.size(), 4U);
    for (size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE("page " + std::to_string(k + 1));
      EXPECT_EQ(sizes[k], c.Sizes[k % 2]);
      // The links of the second copy show its own pages: 3 and 4.
      std::string want = c.Facts[k % 2];
      if (k >= 2) want.replace(want.find("dest=p") + 6, 1, std::to_string(want[want.find("dest=p") + 6] - '0' + 2));
      EXPECT_EQ(facts[k], want);
      EXPECT_NE(testsupport::PageText(out, static_cast<int>(k + 1)).find(k % 2 ? "second" : "first"),
                std::string::npos);
    }
  }
}

// Named destinations of every input, as the output's name tree gives them: "key=pK:..." sorted.
constexpr const char* kNamedDests = R"(
import json, sys
d = json.load(sys.stdin)
objs = d['qpdf'][1]
def val(r):
    if isinstance(r, str) and r.endswith(' R'):
        return objs.get('obj:' + r, {}).get('value')
    return r
def num(x):
    return ('%.2f' % x).rstrip('0').rstrip('.') if isinstance(x, (int, float)) else str(x)
pages = [p['object'] for p in d['pages']]
root = val(objs['trailer']['value']['/Root'])
out = []
def walk(node):
    node = val(node)
    for kid in node.get('/Kids', []):
        walk(kid)
    names = node.get('/Names', [])
    for k in range(0, len(names) - 1, 2):
        dest = val(names[k + 1])
        if isinstance(dest, dict):
            dest = val(dest['/D'])
        out.append('%s=p%d:%s' % (names[k][2:], pages.index(dest[0]) + 1, ','.join(num(x) for x in dest[1:])))
walk(val(root['/Names'])['/Dests'])
print(' '.join(sorted(out)))
)";

TEST(PageSize, NamedDestinationsOfEveryInputMoveWithTheirPages) {
  const auto dir = testsupport::TestScratchDir("merge", "page-size-names");
  // One destination written in the tree, one as an object of its own.
  testsupport::TPdfFixture f =
      testsupport::PagesDocument({testsupport::TextContent("first"), testsupport::TextContent("second")});
  f.Objects[0].Body =
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Names [ (direct) [ 6 0 R /XYZ 10 70 null ] "
      "(indirect) 8 0 R ] >> >> >>";
  f.Objects[5].Body.replace(f.Objects[5].Body.find("200 80"), 6, "300 300");
  f.Objects.push_back({8, "[ 4 0 R /FitH 40 ]"});
  const std::string file = testsupport::SaveFile(dir / "in.pdf", f.Build());
  TMergeExtras extras;
  extras.PageSize = psA4;
  extras.KeepNamedDestinations = true;
  TMergeContext ctx;
  ctx.Extras = &extras;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeFileList({file, file}, out.string(), ctx), 2);
  EXPECT_EQ(testsupport::QpdfCheck(out), 0);
  const fs::path script = dir / "names.py";
  testsupport::WriteFile(script, kNamedDests);
  // The first page scales by 2.9764, the second by 1.9843; the second copy's names are renamed.
  EXPECT_EQ(
      testsupport::RunCommand("qpdf --json=2 " + testsupport::Quote(out) + " | python3 " + testsupport::Quote(script))
          .out,
      "direct=p2:/XYZ,19.84,138.9,None direct_2=p4:/XYZ,19.84,138.9,None indirect=p1:/FitH,119.06 "
      "indirect_2=p3:/FitH,119.06\n");
}

TEST(PageSize, AScaledPageRendersAsTheOriginalScaled) {
  const auto dir = testsupport::TestScratchDir("merge", "page-size-render");
  const std::string file = testsupport::SaveFile(dir / "in.pdf", SizedDocument());
  TMergeExtras extras;
  extras.PageSize = psA4;
  TMergeContext ctx;
  ctx.Extras = &extras;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeFileList({file, file}, out.string(), ctx), 2);
  // Page 2 (300 x 300) scaled to A4 width: the output at 72 dpi against the input at 72 * s dpi.
  const double s = kA4Page.Width / 300;
  const testsupport::TGrey scaled = testsupport::Render(out, 2);
  const testsupport::TGrey original = testsupport::RenderAt(file, 2, 72 * s, 72 * s);
  ASSERT_GT(scaled.Width, 0);
  ASSERT_GT(original.Width, 0);
  EXPECT_NEAR(scaled.Width, original.Width, 1);
  EXPECT_NEAR(scaled.Height, original.Height, 1);
  const testsupport::TBox a = testsupport::DarkBox(scaled), b = testsupport::DarkBox(original);
  ASSERT_FALSE(a.Empty());
  EXPECT_NEAR(a.Left, b.Left, 2);
  EXPECT_NEAR(a.Top, b.Top, 2);
  EXPECT_NEAR(a.Right, b.Right, 2);
  EXPECT_NEAR(a.Bottom, b.Bottom, 2);
  // The filled square alone (the text is below it): 100 points become 198.4 pixels.
  const testsupport::TBox square = testsupport::DarkBox(scaled, 128, 0, 0, -1, static_cast<int>(scaled.Height * 0.6));
  EXPECT_NEAR(square.Width(), 100 * s, 2);
}

TEST(PageSize, ABlankPageForTwoSidedPrintingTakesTheSizeOfThePageBeforeIt) {
  const auto dir = testsupport::TestScratchDir("merge", "page-size-blank");
  TMergeExtras extras;
  extras.PageSize = psLetter;
  extras.BlankIfOdd = true;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeInto(dir, {{1}, {1}}, extras, out), "");
  EXPECT_EQ(testsupport::QpdfCheck(out), 0);
  EXPECT_EQ(PopplerSizes(out, 3), (std::vector<std::string>{"612.00 x 244.80", "612.00 x 244.80", "612.00 x 244.80"}));
}

}  // namespace
