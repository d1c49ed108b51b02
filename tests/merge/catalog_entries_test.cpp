// The first input's document-level entries in merged files, checked against the other inputs:
// output intents kept only when every input has the same, the forms' default fonts joined, the
// opening view kept unless its page is left out. Read back by qpdf.
#include "merge/FileMerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfFixture.h"
#include "catalog_oracle.h"

namespace fs = std::filesystem;
using namespace tovel;

namespace {

// A file of Pages pages whose catalog also holds Entries; Extras are its objects after the pages
// (numbered from 4 + 2 * Pages).
fs::path MakeInput(const fs::path& dir, const std::string& name, int pages, const std::string& entries,
                   const std::vector<std::string>& extras = {}) {
  std::vector<std::string> contents;
  for (int k = 1; k <= pages; ++k) contents.push_back(testsupport::TextContent(name + "p" + std::to_string(k)));
  testsupport::TPdfFixture f = testsupport::PagesDocument(contents);
  f.Objects[0].Body = "<< /Type /Catalog /Pages 2 0 R " + entries + " >>";
  int num = 4 + 2 * pages;
  for (const std::string& body : extras) f.Objects.push_back({num++, body});
  return testsupport::SaveFile(dir / (name + ".pdf"), f.Build());
}

// An output intent (object 6) and its profile (object 7) with the given data.
std::vector<std::string> Intent(const std::string& profile) {
  return {"<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 7 0 R >>",
          "<< /N 3 /Length " + std::to_string(profile.size()) + " >>\nstream\n" + profile + "\nendstream"};
}

TEST(CatalogEntries, OutputIntentsStayOnlyWhenEveryInputHasTheSame) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Profiles;  // per input: its profile's data, "" for no intents
    bool Kept;
  };
  const std::vector<TCase> cases = {
      {"every input has the same", {"profile-A", "profile-A", "profile-A"}, true},
      {"profiles differ", {"profile-A", "profile-B"}, false},
      {"the second has none", {"profile-A", ""}, false},
      {"only the second has one", {"", "profile-A"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto dir = testsupport::TestScratchDir("merge", "intents");
    std::vector<std::string> files;
    for (size_t i = 0; i < c.Profiles.size(); ++i) {
      const std::string& p = c.Profiles[i];
      files.push_back(MakeInput(dir, "in" + std::to_string(i + 1), 1, p.empty() ? "" : "/OutputIntents [ 6 0 R ]",
                                p.empty() ? std::vector<std::string>{} : Intent(p))
                          .string());
    }
    TMergeContext ctx;
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(MergeFileList(files, out.string(), ctx), static_cast<int32_t>(files.size())) << ctx.Cause.Reason;
    EXPECT_EQ(testsupport::QpdfCheck(out), 0);
    const std::string intents = testsupport::QpdfCatalogEntry(out, "OutputIntents");
    if (c.Kept) {
      EXPECT_EQ(intents, testsupport::QpdfCatalogEntry(files[0], "OutputIntents"));
      EXPECT_TRUE(ctx.Warnings.empty());
    } else {
      EXPECT_EQ(intents, "null");
      size_t dropped = 0;
      for (size_t i = 0; i < c.Profiles.size(); ++i) {
        const auto& d = ctx.Report[i].Dropped;
        EXPECT_EQ(d.size(), c.Profiles[i].empty() ? 0u : 1u) << i;
        dropped += d.size();
        if (!d.empty()) {
          EXPECT_EQ(d[0].Kind, kReportOutputIntents);
        }
      }
      EXPECT_EQ(ctx.Warnings.size(), dropped);
    }
  }
}

// The output's form resources hold the fonts every input's fields name; a name two inputs use
// for different fonts keeps the first's, with a warning. "NeedAppearances" is true when any is.
TEST(CatalogEntries, FormFontsOfEveryInputJoinTheFirstForm) {
  const auto dir = testsupport::TestScratchDir("merge", "formfonts");
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  auto form = [](const std::string& fonts, const std::string& more = "") {
    return "/AcroForm << /Fields [ ] /DA (/Helv 0 Tf 0 g) /DR << /Font << " + fonts + " >> >>" + more + " >>";
  };
  const fs::path a = MakeInput(dir, "a", 1, form("/Helv 6 0 R"), {helvetica});
  const fs::path b = MakeInput(dir, "b", 1, form("/Helv 6 0 R /ZaDb 7 0 R", " /NeedAppearances true"),
                               {helvetica, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"});
  const fs::path c =
      MakeInput(dir, "c", 1, form("/Helv 6 0 R"), {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"});
  TMergeContext ctx;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(MergeFileList({a.string(), b.string(), c.string()}, out.string(), ctx), 3) << ctx.Cause.Reason;
  EXPECT_EQ(testsupport::QpdfCheck(out), 0);
  EXPECT_EQ(
      testsupport::QpdfCatalogEntry(out, "AcroForm/DR"),
      "{\"/Font\": {\"/Helv\": {\"/BaseFont\": \"/Helvetica\", \"/Encoding\": \"/WinAnsiEncoding\", \"/Subtype\": "
      "\"/Type1\", \"/Type\": \"/Font\"}, \"/ZaDb\": {\"/BaseFont\": \"/ZapfDingbats\", \"/Subtype\": \"/Type1\", "
      "\"/Type\": \"/Font\"}}}");
  EXPECT_EQ(testsupport::QpdfCatalogEntry(out, "AcroForm/NeedAppearances"), "true");
  ASSERT_EQ(ctx.Warnings.size(), 1u);
  EXPECT_NE(ctx.Warnings[0].find("c.pdf"), std::string::npos) << ctx.Warnings[0];
  EXPECT_EQ(ctx.Report[2].Dropped.size(), 1u);
}

// The first input's viewing entries stay; its opening view goes when a range leaves its page out.
TEST(CatalogEntries, OpeningViewStaysUnlessItsPageIsLeftOut) {
  struct TCase {
    const char* Range;
    bool OpenActionKept;
  };
  for (const TCase& c : {TCase{"", true}, TCase{"2", true}, TCase{"1,3", false}}) {
    SCOPED_TRACE(c.Range);
    const auto dir = testsupport::TestScratchDir("merge", "openaction");
    const fs::path a = MakeInput(dir, "a", 3,
                                 "/OpenAction << /S /GoTo /D [ 6 0 R /Fit ] >> /PageMode /UseOutlines /PageLayout "
                                 "/TwoColumnLeft /ViewerPreferences << /DisplayDocTitle true >>");
    const fs::path b = MakeInput(dir, "b", 1, "/OpenAction [ 4 0 R /Fit ] /PageMode /FullScreen");
    TMergeExtras extras;
    extras.PageRanges = {c.Range, ""};
    TMergeContext ctx;
    ctx.Extras = &extras;
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(MergeFileList({a.string(), b.string()}, out.string(), ctx), 2) << ctx.Cause.Reason;
    EXPECT_EQ(testsupport::QpdfCheck(out), 0);
    EXPECT_EQ(testsupport::QpdfCatalogEntry(out, "PageMode"), "\"/UseOutlines\"");
    EXPECT_EQ(testsupport::QpdfCatalogEntry(out, "PageLayout"), "\"/TwoColumnLeft\"");
    EXPECT_EQ(testsupport::QpdfCatalogEntry(out, "ViewerPreferences"), "{\"/DisplayDocTitle\": true}");
    const std::string open = testsupport::RunCommand("qpdf --show-object=1 " + testsupport::Quote(out)).out;
    EXPECT_EQ(open.find("/OpenAction << /D [ 6 0 R /Fit ]") != std::string::npos, c.OpenActionKept) << open;
    EXPECT_EQ(ctx.Warnings.size(), c.OpenActionKept ? 0u : 1u);
  }
}

}  // namespace
