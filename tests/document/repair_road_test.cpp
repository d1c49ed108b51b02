// Damaged inputs whose cross-reference information leads the direct reader astray, merged by the
// job behind a plain file: each must take the repaired-copy road and come out page for page as
// qpdf's own rewrite shows it (text and a low-resolution rendering), with qpdf --check clean; and
// inputs found by fuzzing must cost output and time for the objects they hold only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MergeJob.h"
#include "MessageRecorder.h"
#include "PDFLib.h"
#include "PageOracle.h"
#include "PdfFixture.h"
#include "TestTools.h"

namespace fs = std::filesystem;
using namespace tovel::app;
using namespace tovel::testsupport;

namespace {

fs::path CaseDir(const std::string& Name) {
  const fs::path dir = ScratchDir("document_repair_road", Name);
  fs::create_directories(dir / "jobs");
  return dir;
}

// Runs the job on Inputs into Out; the outcome.
TMergeOutcome RunJob(const fs::path& Dir, const std::vector<std::string>& Inputs, const std::string& Out,
                     std::vector<std::string>* Messages = nullptr) {
  TPDFLibrary lib;
  TMessageRecorder ui;
  TMergeJob job(lib, ui);
  job.JobFolderBase = (Dir / "jobs").string();
  TMergeJobSettings settings;
  settings.SavePath = Dir.string();
  std::vector<TMergeInput> inputs;
  for (const std::string& in : Inputs) inputs.push_back({in, ""});
  const TMergeOutcome outcome = job.Run(inputs, settings, Out);
  if (Messages) *Messages = ui.Messages;
  return outcome;
}

struct TCase {
  std::string Name;
  std::string Bytes;
  // A page qpdf shows blank (it takes an in-use entry at offset 0 for a missing object) but the
  // repair scan recovers: its page number and the text it must hold instead.
  int RecoveredPage = 0;
  std::string RecoveredText;
};

std::vector<TCase> DamagedTables() {
  const TPdfFixture base = PagesDocument({TextContent("Alpha"), TextContent("Beta")});
  std::vector<TCase> cases;
  {
    TPdfFixture f = base;  // page 4 and its content 5 swapped in the table
    std::string built = f.Build();
    const size_t table = built.rfind("\nxref\n") + 1;
    const size_t row4 = built.find('\n', table + 5) + 1 + 20 * 4, row5 = row4 + 20;
    const std::string r4 = built.substr(row4, 20), r5 = built.substr(row5, 20);
    built.replace(row4, 20, r5);
    built.replace(row5, 20, r4);
    cases.push_back({"offsets-to-other-objects", built, 0, {}});
  }
  {
    TPdfFixture f = base;
    f.EntryOverride[5] = "0000000000 00000 n \n";
    cases.push_back({"offset-zero", f.Build(), 1, "Alpha"});
  }
  {
    TPdfFixture f = base;
    f.OffsetShift[7] = 9;
    cases.push_back({"offset-into-the-object", f.Build(), 0, {}});
  }
  {
    TPdfFixture f = base;
    f.EntryOverride[6] = "00000x0k1z 00000 n \n";
    cases.push_back({"invalid-table-entry", f.Build(), 0, {}});
  }
  {
    TPdfFixture f = base;
    f.TrailerExtra = "/Prev /NotANumber";
    f.OffsetShift[5] = 3;
    cases.push_back({"prev-not-a-number", f.Build(), 0, {}});
  }
  {
    TPdfFixture f = base;
    f.Junk = "JUNK BEFORE THE HEADER\n";
    std::string built = f.Build();
    built.replace(built.rfind("startxref\n") + 10, std::string::npos, "99999\n%%EOF\n");
    cases.push_back({"junk-before-header-no-usable-table", built, 0, {}});
  }
  {
    // An incremental update that replaces page 1's content, its table pointing past the object.
    TPdfFixture update;
    update.Objects.push_back({5, TextContent("Alpha updated")});
    update.OffsetShift[5] = 11;
    cases.push_back({"update-at-wrong-offset", update.Update(base.Build()), 0, {}});
  }
  return cases;
}

}  // namespace

TEST(RepairRoad, DamagedTablesMergeLikeQpdfReadsThem) {
  for (const TCase& c : DamagedTables()) {
    SCOPED_TRACE(c.Name);
    const fs::path dir = CaseDir(c.Name);
    const TOracleCase oracle = OracleCase(dir, c.Bytes);
    const std::string &plain = oracle.Plain, &input = oracle.Input, &reference = oracle.Reference;
    const int pages = oracle.Pages;
    ASSERT_GT(pages, 0) << "qpdf does not read the input";
    const std::string out = (dir / "out.pdf").string();
    std::vector<std::string> messages;
    ASSERT_EQ(RunJob(dir, {plain, input}, out, &messages), TMergeOutcome::moSucceeded)
        << testing::PrintToString(messages);
    EXPECT_EQ(QpdfCheckStatus(out), 0);
    ASSERT_EQ(QpdfPageCount(out), pages + 1);
    EXPECT_EQ(OraclePageText(out, 1), OraclePageText(plain, 1));
    for (int k = 1; k <= pages; ++k) {
      if (k == c.RecoveredPage) {
        EXPECT_NE(OraclePageText(out, k + 1).find(c.RecoveredText), std::string::npos) << "page " << k;
        continue;
      }
      const std::string text = OraclePageText(reference, k);
      EXPECT_NE(text.find_first_not_of(" \n\f"), std::string::npos) << "qpdf reads no text on page " << k;
      EXPECT_EQ(OraclePageText(out, k + 1), text) << "page " << k;
      EXPECT_TRUE(OraclePageRender(out, k + 1) == OraclePageRender(reference, k)) << "rendering of page " << k;
    }
  }
}

// Damaged files found by fuzzing the load and merge targets, whose tables name objects in the
// hundreds of thousands or millions: the job's output holds the objects that exist.
TEST(RepairRoad, FuzzFoundInputsCostTheirObjectsOnly) {
  const fs::path dir = CaseDir("fuzz");
  const std::string plain = SaveFile(dir / "plain.pdf", PagesDocument({TextContent("Plain")}).Build());
  for (const char* name :
       {"load-300MB-output.pdf", "load-94MB-output.pdf", "merge-slow-22KB.pdf", "merge-slow-2.pdf"}) {
    SCOPED_TRACE(name);
    const std::string input = std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/fuzz-findings/" + name;
    const std::string out = (dir / (std::string("out-") + name)).string();
    ASSERT_EQ(RunJob(dir, {plain, input}, out), TMergeOutcome::moSucceeded);
    // (Neither qpdf nor poppler finds pages in the two load-target inputs; their damaged content
    // is no measure of the merge.)
    EXPECT_LT(fs::file_size(out), 256u * 1024) << fs::file_size(out);
  }
  // The two merge-target inputs hold four pages each, as qpdf's reconstruction finds them.
  for (const char* name : {"merge-slow-22KB.pdf", "merge-slow-2.pdf"}) {
    SCOPED_TRACE(name);
    const std::string input = std::string(TOVEL_SOURCE_DIR) + "/tests/fixtures/fuzz-findings/" + name;
    const std::string out = (dir / "pages.pdf").string();
    ASSERT_EQ(RunJob(dir, {plain, input}, out), TMergeOutcome::moSucceeded);
    EXPECT_EQ(QpdfPageCount(out), 1 + QpdfPageCount(input));
    EXPECT_NE(QpdfCheckStatus(out), 2);
  }
}
