// Layers (optional content) of merged files: every page of the output renders as its input page
// did, in poppler and in MuPDF (a layer hidden in any input stays hidden, a shown one stays
// shown), and qpdf reads one "OCProperties" holding every input's groups, states and
// configurations.
#include "merge/FileMerge.h"
#include "merge/PageRanges.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PageOracle.h"
#include "PdfFixture.h"
#include "catalog_oracle.h"
#include "merge_fixtures.h"

namespace fs = std::filesystem;
using namespace tovel;

namespace {

struct TLayeredInput {
  int Pages = 1;
  std::vector<std::pair<std::string, bool>> Layers = {};  // name, shown by default
  bool BaseOff = false;                   // "BaseState /OFF" with the shown ones in "ON", else hidden ones in "OFF"
  std::vector<std::string> Configs = {};  // names of further configurations
  std::string Range = "";
};

// Each page shows its text and, for each layer, a black box inside that layer's marked content.
fs::path MakeInput(const fs::path& dir, size_t index, const TLayeredInput& in) {
  // Groups are numbered from 4 + 2 × Pages, after the objects the fixture builds, so one page puts
  // the first group at 6 0 R and two pages at 8 0 R.
  const int first = 4 + 2 * in.Pages;  // the groups' numbers
  std::string boxes, properties, groups, on, off;
  for (size_t j = 0; j < in.Layers.size(); ++j) {
    const std::string ref = std::to_string(first + static_cast<int>(j)) + " 0 R";
    // Layer j's box sits at x = 120 + 35·j and is 30 wide, so layer 0 covers 120–150 and layer 1
    // covers 155–185; the boxes never overlap, and each layer's visibility changes a separate
    // patch of the rendering.
    boxes += " /OC /L" + std::to_string(j) + " BDC 0 g " + std::to_string(120 + 35 * j) + " 5 30 20 re f EMC";
    // Maps the content's /Lj name to its group, so each "/OC /Lj BDC" resolves through the page's
    // resources.
    properties += " /L" + std::to_string(j) + " " + ref;
    groups += " " + ref;
    (in.Layers[j].second ? on : off) += " " + ref;
  }
  // Each page's text "in{input}p{page}" is unique, so a rendering also shows which input page
  // ended up where.
  std::vector<std::string> contents;
  for (int k = 1; k <= in.Pages; ++k) {
    const std::string data =
        "BT /F1 18 Tf 20 40 Td (in" + std::to_string(index + 1) + "p" + std::to_string(k) + ") Tj ET" + boxes;
    contents.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  testsupport::TPdfFixture f = testsupport::PagesDocument(contents);
  // An input without layers is saved without /Properties or /OCProperties.
  if (in.Layers.empty()) return testsupport::SaveFile(dir / ("in" + std::to_string(index + 1) + ".pdf"), f.Build());
  // The trailing space matches page objects and not the "/Type /Pages" tree node.
  for (testsupport::TFixtureObject& o : f.Objects)
    if (o.Body.find("/Type /Page ") != std::string::npos) {
      const std::string font = "/Font << /F1 3 0 R >>";
      o.Body.replace(o.Body.find(font), font.size(), font + " /Properties <<" + properties + " >>");
    }
  // The group objects get the numbers chosen above, in the order of Layers.
  for (size_t j = 0; j < in.Layers.size(); ++j)
    f.Objects.push_back({first + static_cast<int>(j), "<< /Type /OCG /Name (" + in.Layers[j].first + ") >>"});
  // With BaseOff, only the shown groups are listed and the rest default to off; otherwise both
  // lists are spelled out. Order always lists every group.
  const std::string d = in.BaseOff ? "<< /BaseState /OFF /ON [" + on + " ] /Order [" + groups + " ] >>"
                                   : "<< /ON [" + on + " ] /OFF [" + off + " ] /Order [" + groups + " ] >>";
  std::string configs;
  // Each extra configuration only carries a name and "BaseState /OFF", which makes name clashes
  // across inputs visible in the merged /Configs.
  for (const std::string& name : in.Configs) configs += " << /Name (" + name + ") /BaseState /OFF >>";
  // The catalog keeps its "/Pages 2 0 R" and gains the layer properties.
  f.Objects[0].Body = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [" + groups + " ] /D " + d +
                      (configs.empty() ? "" : " /Configs [" + configs + " ]") + " >> >>";
  return testsupport::SaveFile(dir / ("in" + std::to_string(index + 1) + ".pdf"), f.Build());
}

// One page rendered by MuPDF in grey, as PGM bytes.
std::string MupdfRender(const fs::path& pdf, int page) {
  // The picture is read back right after drawing, so reusing mu{page}.pgm for the output and its
  // inputs in the same directory does not mix them up.
  const fs::path out = pdf.parent_path() / ("mu" + std::to_string(page) + ".pgm");
  testsupport::RunCommand("mutool draw -q -r 36 -c gray -o " + testsupport::Quote(out) + " " + testsupport::Quote(pdf) +
                          " " + std::to_string(page) + " 2>/dev/null");
  return testsupport::ReadFile(out);
}

struct TLayerCase {
  const char* Name;
  std::vector<TLayeredInput> Inputs;
  // An expected value holds qpdf's JSON for the entry. In the first case, both inputs have a
  // "Print" configuration and the second one becomes "Print_2". Order entries are grouped under
  // each input's file name only when more than one input has layers.
  std::string Properties = "";  // the output's "OCProperties" as qpdf reads it; empty: not checked
  std::vector<std::vector<std::pair<std::string, std::string>>> Renamed = {};  // per input
};

TEST(Layers, EveryPageShowsWhatItsInputShowed) {
  const std::vector<TLayerCase> cases = {
      {"a layer hidden in the second input stays hidden; configurations kept by name",
       {{1, {{"A", true}}, false, {"Print"}}, {1, {{"B", false}}, false, {"Print", "Screen"}}},
       "{\"/Configs\": [{\"/BaseState\": \"/OFF\", \"/Name\": \"Print\"}, {\"/BaseState\": \"/OFF\", \"/Name\": "
       "\"Print_2\"}, {\"/BaseState\": \"/OFF\", \"/Name\": \"Screen\"}], \"/D\": {\"/OFF\": [\"ocg:B\"], \"/ON\": "
       "[\"ocg:A\"], \"/Order\": [[\"in1.pdf\", \"ocg:A\"], [\"in2.pdf\", \"ocg:B\"]]}, \"/OCGs\": [\"ocg:A\", "
       "\"ocg:B\"]}",
       {{}, {{"Print", "Print_2"}}}},
      {"only the second input has layers: its own order, unlabelled",
       {{2, {}}, {1, {{"B", false}, {"C", true}}}},
       "{\"/D\": {\"/OFF\": [\"ocg:B\"], \"/ON\": [\"ocg:C\"], \"/Order\": [\"ocg:B\", \"ocg:C\"]}, \"/OCGs\": "
       "[\"ocg:B\", \"ocg:C\"]}"},
      {"an input whose groups start off",
       {{1, {{"A", false}}}, {1, {{"B", true}, {"C", false}}, true}},
       "{\"/D\": {\"/OFF\": [\"ocg:A\", \"ocg:C\"], \"/ON\": [\"ocg:B\"], \"/Order\": [[\"in1.pdf\", \"ocg:A\"], "
       "[\"in2.pdf\", \"ocg:B\", \"ocg:C\"]]}, \"/OCGs\": [\"ocg:A\", \"ocg:B\", \"ocg:C\"]}"},
      {"three inputs, page ranges",
       {{3, {{"A", true}}, false, {}, "3,1"},
        {2, {}, false, {}, "2"},
        {2, {{"C", false}, {"D", true}}, false, {}, "z"}}},
  };
  for (const TLayerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto dir = testsupport::TestScratchDir("merge", "layers");
    std::vector<std::string> files;
    // Built in the same order as the ranges, so entry k is the expected source of output page k +
    // 1.
    std::vector<std::pair<std::string, int>> pages;  // each output page: its input and page
    TMergeExtras extras;
    for (size_t i = 0; i < c.Inputs.size(); ++i) {
      files.push_back(MakeInput(dir, i, c.Inputs[i]).string());
      // An empty range is passed as-is, like any other range.
      extras.PageRanges.push_back(c.Inputs[i].Range);
      std::string reason;
      // The same parser the merge uses gives the pages each input contributes, such as pages 3
      // then 1 for "3,1".
      const auto taken = ParsePageRanges(c.Inputs[i].Range, c.Inputs[i].Pages, reason);
      ASSERT_TRUE(taken) << reason;
      for (const int32_t page : *taken) pages.emplace_back(files.back(), page);
    }
    TMergeContext ctx;
    ctx.Extras = &extras;
    const fs::path out = dir / "out.pdf";
    // The result counts the inputs merged; anything less means the merge stopped early.
    ASSERT_EQ(MergeFileList(files, out.string(), ctx), static_cast<int32_t>(files.size())) << ctx.Cause.Reason;
    EXPECT_EQ(testsupport::QpdfCheck(out), 0);
    ASSERT_EQ(testsupport::QpdfPages(out), static_cast<int>(pages.size()));
    for (size_t k = 0; k < pages.size(); ++k) {
      const int page = static_cast<int>(k + 1);
      const std::string poppler = testsupport::OraclePageRender(out.string(), page);
      // Checking for a non-empty rendering keeps two failed renderings from comparing as equal.
      ASSERT_FALSE(poppler.empty());
      EXPECT_EQ(poppler, testsupport::OraclePageRender(pages[k].first, pages[k].second)) << "poppler, page " << page;
      const std::string mupdf = MupdfRender(out, page);
      ASSERT_FALSE(mupdf.empty());
      EXPECT_EQ(mupdf, MupdfRender(pages[k].first, pages[k].second)) << "MuPDF, page " << page;
    }
    // The three-input case leaves Properties empty and is checked by rendering alone.
    if (!c.Properties.empty()) {
      EXPECT_EQ(testsupport::QpdfCatalogEntry(out, "OCProperties"), c.Properties);
    }
    // Every rename reported for an input must be a layer rename and must match the expected pairs.
    // Inputs beyond the Renamed list expect none.
    for (size_t i = 0; i < c.Inputs.size(); ++i) {
      const auto renamed = testsupport::RenamesOf(ctx.Report[i], kReportLayer);
      EXPECT_EQ(renamed.size(), ctx.Report[i].Renamed.size()) << i;
      EXPECT_EQ(renamed, i < c.Renamed.size() ? c.Renamed[i] : decltype(renamed){}) << i;
    }
  }
}

// Layers of the first input alone: its catalog's own "OCProperties" goes out as it was.
TEST(Layers, OnlyTheFirstInputsLayersStayAsTheyWere) {
  // Only the first input has a layer (A, hidden), so its catalog entry is expected to reach the
  // output unchanged.
  const auto dir = testsupport::TestScratchDir("merge", "layers");
  const fs::path a = MakeInput(dir, 0, {1, {{"A", false}}});
  const fs::path b = MakeInput(dir, 1, {1, {}});
  TMergeContext ctx;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeFileList({a.string(), b.string()}, out.string(), ctx), 2) << ctx.Cause.Reason;
  EXPECT_EQ(testsupport::QpdfCatalogEntry(out, "OCProperties"), testsupport::QpdfCatalogEntry(a, "OCProperties"));
  // Page 1 comes from the first input, so its hidden layer must still be hidden.
  EXPECT_EQ(testsupport::OraclePageRender(out.string(), 1), testsupport::OraclePageRender(a.string(), 1));
}

}  // namespace
