// Attached files, associated files and document scripts of merged files, read back by qpdf: every
// input's files reach the output with their contents, a name two inputs use is renamed in the
// later one, and inputs without any give an output without any.
#include "merge/FileMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PdfFixture.h"
#include "catalog_oracle.h"
#include "merge_fixtures.h"

namespace fs = std::filesystem;
using namespace tovel;

namespace {

using TFiles = std::vector<std::pair<std::string, std::string>>;  // name, content

struct TAttachedInput {
  int Pages = 1;
  TFiles Files = {};                      // in the "EmbeddedFiles" tree
  TFiles Associated = {};                 // in the catalog's "AF" only
  bool FilesAreAF = false;                // the tree's files are listed in "AF" as well (as e-invoices do)
  std::vector<std::string> Scripts = {};  // names of document scripts
  std::string Range = "";
  std::string Dest = "";  // a named destination of its first page
};

fs::path MakeInput(const fs::path& dir, size_t index, const TAttachedInput& in) {
  std::vector<std::string> contents;
  for (int k = 1; k <= in.Pages; ++k)
    contents.push_back(testsupport::TextContent("in" + std::to_string(index + 1) + "p" + std::to_string(k)));
  testsupport::TPdfFixture f = testsupport::PagesDocument(contents);
  int num = 4 + 2 * in.Pages;
  auto attach = [&](const std::pair<std::string, std::string>& file) {
    f.Objects.push_back({num, "<< /Type /EmbeddedFile /Length " + std::to_string(file.second.size()) + " >>\nstream\n" +
                                  file.second + "\nendstream"});
    f.Objects.push_back({num + 1, "<< /Type /Filespec /F (" + file.first + ") /UF (" + file.first +
                                      ") /AFRelationship /Data /EF << /F " + std::to_string(num) + " 0 R >> >>"});
    num += 2;
    return std::to_string(num - 1) + " 0 R";
  };
  std::string tree, af, scripts;
  for (const auto& file : in.Files) {
    const std::string spec = attach(file);
    tree += " (" + file.first + ") " + spec;
    if (in.FilesAreAF) af += " " + spec;
  }
  for (const auto& file : in.Associated) af += " " + attach(file);
  for (const std::string& name : in.Scripts)
    scripts += " (" + name + ") << /S /JavaScript /JS (app.alert\\('" + name + "'\\);) >>";
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (!tree.empty() || !scripts.empty() || !in.Dest.empty()) {
    catalog += " /Names <<";
    if (!in.Dest.empty()) catalog += " /Dests << /Names [ (" + in.Dest + ") [ 4 0 R /Fit ] ] >>";
    if (!tree.empty()) catalog += " /EmbeddedFiles << /Names [" + tree + " ] >>";
    if (!scripts.empty()) catalog += " /JavaScript << /Names [" + scripts + " ] >>";
    catalog += " >>";
  }
  if (!af.empty()) catalog += " /AF [" + af + " ]";
  f.Objects[0].Body = catalog + " >>";
  return testsupport::SaveFile(dir / ("in" + std::to_string(index + 1) + ".pdf"), f.Build());
}

// The attached files qpdf lists, each with the content qpdf extracts, sorted by name.
TFiles QpdfAttachments(const fs::path& pdf) {
  TFiles out;
  std::istringstream list(testsupport::RunCommand("qpdf --list-attachments " + testsupport::Quote(pdf)).out);
  for (std::string line; std::getline(list, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::string key = line.substr(0, arrow);
    out.emplace_back(key, testsupport::RunCommand("qpdf --show-attachment=" + testsupport::Quote(key) + " " +
                                                  testsupport::Quote(pdf))
                              .out);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct TAttachCase {
  const char* Name;
  std::vector<TAttachedInput> Inputs;
  TFiles Expected;                                                             // sorted by name
  std::vector<std::vector<std::pair<std::string, std::string>>> Renamed = {};  // per input: from, to
  int AF = 0;
  // The output is protected: the joined trees' strings are encrypted with the catalog's. (A
  // protected input reaches the merge decrypted, as any other file.)
  bool Protected = false;  // entries of the output's "AF"
};

TEST(Attachments, EveryInputsFilesReachTheOutput) {
  const std::vector<TAttachCase> cases = {
      {"two inputs, different names",
       {{1, {{"a.txt", "alpha"}}}, {2, {{"b.txt", "beta"}, {"c.txt", "gamma"}}}},
       {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}}},
      {"a name both use is renamed in the later one",
       {{1, {{"a.txt", "first"}}}, {1, {{"a.txt", "second"}}}},
       {{"a.txt", "first"}, {"a.txt_2", "second"}},
       {{}, {{"a.txt", "a.txt_2"}}}},
      {"only later inputs have files; the third clashes with the second",
       {{2, {}}, {1, {{"x.xml", "two"}}}, {1, {{"x.xml", "three"}, {"y.xml", "why"}}, {}, false, {}, "1"}},
       {{"x.xml", "two"}, {"x.xml_3", "three"}, {"y.xml", "why"}},
       {{}, {}, {{"x.xml", "x.xml_3"}}}},
      {"a page range keeps the input's files",
       {{3, {{"a.txt", "alpha"}}, {}, false, {}, "2-3"}, {3, {{"b.txt", "beta"}}, {}, false, {}, "z"}},
       {{"a.txt", "alpha"}, {"b.txt", "beta"}}},
      {"associated files join one array and are listed as attachments",
       {{1, {{"factur-x.xml", "<invoice 1/>"}}, {}, true}, {1, {}, {{"data.csv", "1,2"}}}},
       {{"data.csv", "1,2"}, {"factur-x.xml", "<invoice 1/>"}},
       {},
       2},
      {"two e-invoices with the same file name",
       {{1, {{"factur-x.xml", "<one/>"}}, {}, true}, {1, {{"factur-x.xml", "<two/>"}}, {}, true}},
       {{"factur-x.xml", "<one/>"}, {"factur-x.xml_2", "<two/>"}},
       {{}, {{"factur-x.xml", "factur-x.xml_2"}}},
       2},
      {"a protected output",
       {{1, {{"a.txt", "alpha"}}}, {1, {{"a.txt", "beta"}}}},
       {{"a.txt", "alpha"}, {"a.txt_2", "beta"}},
       {{}, {{"a.txt", "a.txt_2"}}},
       0,
       true},
  };
  for (const TAttachCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto dir = testsupport::TestScratchDir("merge", "attachments");
    std::vector<std::string> files;
    TMergeExtras extras;
    for (size_t i = 0; i < c.Inputs.size(); ++i) {
      files.push_back(MakeInput(dir, i, c.Inputs[i]).string());
      extras.PageRanges.push_back(c.Inputs[i].Range);
    }
    if (c.Protected) testsupport::ProtectOutput(extras);
    TMergeContext ctx;
    ctx.Extras = &extras;
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(MergeFileList(files, out.string(), ctx), static_cast<int32_t>(files.size())) << ctx.Cause.Reason;
    EXPECT_EQ(testsupport::QpdfCheck(out, c.Protected ? "user" : ""), 0);
    fs::path readable = out;
    if (c.Protected) {
      readable = dir / "plain.pdf";
      testsupport::RunCommand("qpdf --password=user --decrypt " + testsupport::Quote(out) + " " +
                              testsupport::Quote(readable));
    }
    EXPECT_EQ(QpdfAttachments(readable), c.Expected);
    ASSERT_EQ(ctx.Report.size(), c.Inputs.size());
    for (size_t i = 0; i < c.Inputs.size(); ++i) {
      const auto renamed = testsupport::RenamesOf(ctx.Report[i], kReportAttachment);
      EXPECT_EQ(renamed.size(), ctx.Report[i].Renamed.size()) << i;
      EXPECT_EQ(renamed, i < c.Renamed.size() ? c.Renamed[i] : decltype(renamed){}) << i;
    }
    const std::string af = testsupport::QpdfCatalogEntry(readable, "AF");
    int specs = 0;
    for (size_t at = af.find("/Filespec"); at != std::string::npos; at = af.find("/Filespec", at + 1)) ++specs;
    EXPECT_EQ(specs, c.AF) << af;
    if (c.AF == 0) {
      EXPECT_EQ(af, "null");
    }
  }
}

// Document scripts join as attached files do, in the one "Names" dictionary that also holds the
// joined destinations and the first input's other trees; inputs without any of these give an
// output without them.
TEST(Attachments, ScriptsJoinAndAbsentTreesStayAbsent) {
  const auto dir = testsupport::TestScratchDir("merge", "attachments");
  const fs::path a = MakeInput(dir, 0, {1, {{"a.txt", "alpha"}}, {}, false, {"init"}, "", "intro"});
  const fs::path b = MakeInput(dir, 1, {1, {}, {}, false, {"init", "other"}, "", "intro"});
  const fs::path bare = MakeInput(dir, 2, {1, {}});
  TMergeExtras extras;
  extras.KeepNamedDestinations = true;
  TMergeContext ctx;
  ctx.Extras = &extras;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeFileList({a.string(), b.string()}, out.string(), ctx), 2) << ctx.Cause.Reason;
  EXPECT_EQ(testsupport::QpdfCheck(out), 0);
  const std::string scripts = testsupport::QpdfCatalogEntry(out, "Names/JavaScript");
  for (const char* expected : {"\"init\", {", "\"init_2\", {", "\"other\", {", "app.alert('other');"})
    EXPECT_NE(scripts.find(expected), std::string::npos) << expected << " in " << scripts;
  // The first input's files stay where they were, beside the joined scripts and destinations.
  EXPECT_EQ(QpdfAttachments(out), (TFiles{{"a.txt", "alpha"}}));
  const std::string dests = testsupport::RunCommand("pdfinfo -dests " + testsupport::Quote(out)).out;
  for (const char* line :
       {"   1 [ Fit                     ] \"intro\"", "   2 [ Fit                     ] \"intro_2\""})
    EXPECT_NE(dests.find(line), std::string::npos) << line << "\n" << dests;
  ASSERT_EQ(ctx.Report[1].Renamed.size(), 2u);
  EXPECT_EQ(testsupport::RenamesOf(ctx.Report[1], kReportScript),
            (std::vector<std::pair<std::string, std::string>>{{"init", "init_2"}}));

  const fs::path none = dir / "none.pdf";
  TMergeContext plainCtx;
  ASSERT_EQ(MergeFileList({bare.string(), bare.string()}, none.string(), plainCtx), 2);
  const std::string text = testsupport::ReadFile(none);
  for (const char* key : {"/Names", "/EmbeddedFiles", "/AF", "/JavaScript"})
    EXPECT_EQ(text.find(key), std::string::npos) << key;
}

}  // namespace
