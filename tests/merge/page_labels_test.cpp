// Page labels of merged files, read back by qpdf: every output page shows the label it had in its
// own file, whatever the inputs' trees look like and whichever pages are taken.
#include "merge/FileMerge.h"
#include "merge/PageRanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfFixture.h"
#include "merge_fixtures.h"

namespace fs = std::filesystem;
using namespace tovel;

namespace {

// Each page's label as qpdf works it out, one JSON object a line. A page without a label shows its
// page number, so it reads as a decimal label of that number; a label without a style shows its
// prefix alone, so its number is left out.
std::vector<std::string> QpdfLabels(const fs::path& pdf, const std::string& password = "") {
  const std::string script =
      "import json,sys\n"
      "for n, p in enumerate(json.load(sys.stdin)['pages']):\n"
      "    l = p['label'] or {'/S': '/D', '/St': n + 1}\n"
      "    if '/S' not in l: l.pop('/St', None)\n"
      "    print(json.dumps(l, sort_keys=True))\n";
  const fs::path py = pdf.parent_path() / "labels.py";
  testsupport::WriteFile(py, script);
  const std::string text =
      testsupport::RunCommand("qpdf --json --json-key=pages " + testsupport::PasswordOption(password) +
                              testsupport::Quote(pdf) + " 2>/dev/null | python3 " + testsupport::Quote(py))
          .out;
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

struct TLabelledInput {
  int Pages = 1;
  std::string Labels;               // the catalog's "PageLabels" value; empty for none
  std::vector<std::string> Extras;  // objects after the pages (numbered from 4 + 2 * Pages)
  std::string Range;                // pages taken; empty for all
};

struct TLabelCase {
  const char* Name;
  std::vector<TLabelledInput> Inputs;
  std::vector<int> Replaced = {};  // objects of the first input's tree, written as null
};

fs::path MakeInput(const fs::path& dir, size_t index, const TLabelledInput& in) {
  std::vector<std::string> contents;
  for (int k = 1; k <= in.Pages; ++k)
    contents.push_back(testsupport::TextContent("in" + std::to_string(index + 1) + "p" + std::to_string(k)));
  testsupport::TPdfFixture f = testsupport::PagesDocument(contents);
  if (!in.Labels.empty()) f.Objects[0].Body = "<< /Type /Catalog /Pages 2 0 R /PageLabels " + in.Labels + " >>";
  int num = 4 + 2 * in.Pages;
  for (const std::string& body : in.Extras) f.Objects.push_back({num++, body});
  return testsupport::SaveFile(dir / ("in" + std::to_string(index + 1) + ".pdf"), f.Build());
}

// The labels qpdf reports for the pages a range takes from a file, in the range's order.
std::vector<std::string> TakenLabels(const fs::path& pdf, const std::string& range) {
  const std::vector<std::string> all = QpdfLabels(pdf);
  if (range.empty()) return all;
  std::string reason;
  const auto taken = ParsePageRanges(range, static_cast<int32_t>(all.size()), reason);
  EXPECT_TRUE(taken) << reason;
  std::vector<std::string> out;
  for (const int32_t page : taken.value_or(std::vector<int32_t>{})) out.push_back(all[static_cast<size_t>(page - 1)]);
  return out;
}

const char* kRomanThenDecimal = "<< /Nums [ 0 << /S /r >> 2 << /S /D >> ] >>";

TEST(PageLabels, EveryPageKeepsTheLabelOfItsOwnFile) {
  const std::vector<TLabelCase> cases = {
      {"roman front matter, then a file that starts again at i",
       {{5, kRomanThenDecimal, {}, ""}, {3, "<< /Nums [ 0 << /S /r >> 1 << /S /D >> ] >>", {}, ""}}},
      {"a prefixed appendix after a decimal file",
       {{2, "<< /Nums [ 0 << /S /D >> ] >>", {}, ""}, {3, "<< /Nums [ 0 << /S /D /P (A-) >> ] >>", {}, ""}}},
      {"a file without labels between two with labels",
       {{3, kRomanThenDecimal, {}, ""}, {3, "", {}, ""}, {2, "<< /Nums [ 0 << /S /D /St 10 >> ] >>", {}, ""}}},
      {"only a later file has labels; the first keeps its page numbers",
       {{2, "", {}, ""}, {3, "<< /Nums [ 0 << /S /A >> 2 << /P (Cover) >> ] >>", {}, ""}}},
      {"ranges out of order and across label ranges",
       {{6, kRomanThenDecimal, {}, "5,1-2,z"},
        {4, "", {}, "3-1"},
        {3, "<< /Nums [ 0 << /S /R /St 4 >> ] >>", {}, "z,2"}}},
      // Pages 4..11, then the tree: a root with two kids, an indirect label with a UTF-16 prefix.
      {"a tree of kids with limits and an indirect label",
       {{4,
         "12 0 R",
         {"<< /Kids [ 13 0 R 14 0 R ] >>", "<< /Limits [ 0 1 ] /Nums [ 0 << /S /R >> ] >>",
          "<< /Limits [ 2 3 ] /Nums [ 2 15 0 R ] >>", "<< /S /a /P <FEFF00C40041> /St 3 >>"},
         ""},
        {2, "", {}, ""}},
       {12, 13, 14, 15}},
      {"a single file with a range rewrites its own tree", {{5, kRomanThenDecimal, {}, "2-4"}}},
  };
  for (const TLabelCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto dir = testsupport::TestScratchDir("merge", "labels");
    std::vector<std::string> files;
    std::vector<std::string> expected;
    TMergeExtras extras;
    for (size_t i = 0; i < c.Inputs.size(); ++i) {
      const fs::path in = MakeInput(dir, i, c.Inputs[i]);
      files.push_back(in.string());
      extras.PageRanges.push_back(c.Inputs[i].Range);
      for (std::string& label : TakenLabels(in, c.Inputs[i].Range)) expected.push_back(std::move(label));
    }
    TMergeContext ctx;
    ctx.Extras = &extras;
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(MergeFileList(files, out.string(), ctx), static_cast<int32_t>(files.size())) << ctx.Cause.Reason;
    EXPECT_EQ(testsupport::QpdfCheck(out), 0);
    EXPECT_EQ(QpdfLabels(out), expected);
    EXPECT_TRUE(ctx.Warnings.empty()) << ctx.Warnings.front();
    // The first catalog's old tree is not carried along beside the new one.
    for (const int n : c.Replaced) EXPECT_EQ(testsupport::QpdfObject(out, n), "null\n") << n;
  }
}

// Damage costs the labels that cannot be read, never the merge: those pages show their numbers.
TEST(PageLabels, DamagedTreesMergeWithAWarning) {
  struct TDamage {
    const char* Name;
    TLabelledInput Input;
    std::vector<std::string> FirstLabels;  // what the damaged file's two pages show in the output
  };
  const std::string roman = "{\"/S\": \"/R\", \"/St\": 1}";
  const std::string decimal2 = "{\"/S\": \"/D\", \"/St\": 2}";
  const std::vector<TDamage> cases = {
      {"not a dictionary", {2, "[ 0 << /S /R >> ]", {}, ""}, {"{\"/S\": \"/D\", \"/St\": 1}", decimal2}},
      // Pages 4..7; the root's kid lists the root again.
      {"a loop of kids",
       {2, "8 0 R", {"<< /Kids [ 9 0 R ] >>", "<< /Kids [ 8 0 R ] /Nums [ 0 << /S /R >> ] >>"}, ""},
       {roman, "{\"/S\": \"/R\", \"/St\": 2}"}},
      {"a label that is not a dictionary",
       {2, "<< /Nums [ 0 << /S /R >> 1 /R ] >>", {}, ""},
       {roman, "{\"/S\": \"/R\", \"/St\": 2}"}},
  };
  for (const TDamage& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto dir = testsupport::TestScratchDir("merge", "labels");
    const fs::path damaged = MakeInput(dir, 0, c.Input);
    const fs::path labelled = MakeInput(dir, 1, {2, kRomanThenDecimal, {}, ""});
    TMergeContext ctx;
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(MergeFileList({damaged.string(), labelled.string()}, out.string(), ctx), 2) << ctx.Cause.Reason;
    EXPECT_EQ(testsupport::QpdfCheck(out), 0);
    std::vector<std::string> expected = c.FirstLabels;
    for (std::string& label : QpdfLabels(labelled)) expected.push_back(std::move(label));
    EXPECT_EQ(QpdfLabels(out), expected);
    ASSERT_EQ(ctx.Warnings.size(), 1u);
    EXPECT_NE(ctx.Warnings[0].find("page labels are damaged"), std::string::npos) << ctx.Warnings[0];
  }
}

// Prefixes are strings of the catalog: an encrypted output encrypts them as every other string, so
// qpdf reads them back only when they were.
TEST(PageLabels, PrefixesOfAnEncryptedOutputReadBackAsWritten) {
  const auto dir = testsupport::TestScratchDir("merge", "labels");
  const fs::path a = MakeInput(dir, 0, {2, "<< /Nums [ 0 << /S /D /P <FEFF00C40041> >> ] >>", {}, ""});
  const fs::path b = MakeInput(dir, 1, {2, "<< /Nums [ 0 << /S /D /P (B-) /St 7 >> ] >>", {}, ""});
  TMergeExtras extras;
  testsupport::ProtectOutput(extras);
  TMergeContext ctx;
  ctx.Extras = &extras;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeFileList({a.string(), b.string()}, out.string(), ctx), 2) << ctx.Cause.Reason;
  EXPECT_EQ(testsupport::QpdfCheck(out, "user"), 0);
  std::vector<std::string> expected = QpdfLabels(a);
  for (std::string& label : QpdfLabels(b)) expected.push_back(std::move(label));
  EXPECT_EQ(QpdfLabels(out, "user"), expected);
}

// No input with labels: the catalog gets none.
TEST(PageLabels, InputsWithoutLabelsGiveNoTree) {
  const auto dir = testsupport::TestScratchDir("merge", "labels");
  const fs::path a = MakeInput(dir, 0, {2, "", {}, ""});
  const fs::path b = MakeInput(dir, 1, {1, "", {}, ""});
  TMergeContext ctx;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeFileList({a.string(), b.string()}, out.string(), ctx), 2) << ctx.Cause.Reason;
  EXPECT_EQ(testsupport::ReadFile(out).find("PageLabels"), std::string::npos);
}

}  // namespace
