// Merging files written by independent producers (qpdf with and without object streams, qpdf's
// linearized output, Ghostscript), checked with qpdf and poppler.
#include "merge/FileMerge.h"

#include <gtest/gtest.h>

#include "merge_fixtures.h"

namespace fs = std::filesystem;
using namespace tovel;
using testsupport::MergeFixture;

namespace {

// Runs qpdf's JSON output, limited to the outline and form keys, through a python3 one-liner that
// evaluates expr against the parsed JSON as d and prints the result. Only standard output comes
// back, so a failing pipeline shows up as a mismatched string rather than as a status. expr sits
// inside a double-quoted shell argument, so callers write it with single quotes.
std::string Json(const fs::path& p, const std::string& expr) {
  return testsupport::RunCommand("qpdf --json --json-key=outlines --json-key=acroform " + testsupport::Quote(p) +
                                 " | python3 -c \"import json,sys; d=json.load(sys.stdin); print(" + expr + ")\"")
      .out;
}

TEST(MergeProducers, FilesOfSeveralProducersMergeIntoOneValidFile) {
  const auto dir = testsupport::TestScratchDir("merge", "producers");
  const auto base = MergeFixture(dir, "base.pdf", "--tag Base --pages 2 --outline Base1 --form fbase");
  const auto inherit = MergeFixture(dir, "inherit.pdf", "--tag Inh --pages 2 --inherit --outline Inh1");
  const auto forms = MergeFixture(dir, "forms.pdf", "--tag Form --pages 1 --form f1,f2 --need-appearances");
  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
  // returning void. A failed rewrite still returns the path, and the merge below then fails on it.
  auto qpdf = [&](const std::string& opts, const fs::path& in, const char* name) {
    const auto out = dir / name;
    EXPECT_EQ(
        testsupport::RunCommand("qpdf " + opts + " " + testsupport::Quote(in) + " " + testsupport::Quote(out)).status,
        0);
    return out;
  };
  // One qpdf rewrite per layout: object streams generated, object streams disabled, and
  // linearized.
  const auto withStreams = qpdf("--object-streams=generate", inherit, "qpdf-objstm.pdf");
  const auto withoutStreams = qpdf("--object-streams=disable", forms, "qpdf-plain.pdf");
  const auto linearized = qpdf("--linearize", base, "qpdf-linear.pdf");
  const auto ps = dir / "gs.ps";
  // Two pdfmark entries make outline items "GS One" and "GS Two" for pages 1 and 2, and each
  // showpage emits one page of text.
  testsupport::WriteFile(ps,
                         "%!PS\n[/Title (GS One) /Page 1 /OUT pdfmark\n[/Title (GS Two) /Page 2 /OUT pdfmark\n"
                         "/Helvetica findfont 20 scalefont setfont\n"
                         "72 700 moveto (Ghostscript first) show showpage\n"
                         "72 700 moveto (Ghostscript second) show showpage\n");
  const auto gs = dir / "gs.pdf";
  ASSERT_EQ(testsupport::RunCommand("ps2pdf " + testsupport::Quote(ps) + " " + testsupport::Quote(gs)).status, 0);

  // Base appears twice, first as its linearized rewrite and last as is, so its outline title and
  // field name each show up twice in the output. Pages land as 1-2 base, 3-4 Ghostscript, 5-6
  // inherit, 7 forms, 8-9 base.
  const std::vector<fs::path> inputs = {linearized, gs, withStreams, withoutStreams, base};
  std::vector<std::string> names;
  for (const auto& p : inputs) names.push_back(p.string());
  const auto out = dir / "out.pdf";
  TMergeContext ctx;
  // The expected value is the number of inputs.
  ASSERT_EQ(MergeFileList(names, out.string(), ctx), 5);
  EXPECT_TRUE(ctx.Warnings.empty());
  EXPECT_EQ(testsupport::QpdfCheck(out), 0);

  // page runs across the whole output while k restarts at 1 for each input, so output page 3 is
  // compared with the Ghostscript file's page 1.
  int page = 1;
  int total = 0;
  for (const auto& in : inputs) {
    const int n = testsupport::QpdfPages(in);
    total += n;
    for (int k = 1; k <= n; ++k, ++page)
      EXPECT_EQ(testsupport::PageText(out, page), testsupport::PageText(in, k)) << in << " page " << k;
  }
  EXPECT_EQ(testsupport::QpdfPages(out), total);
  // The forms input has no outline, so nothing appears between Inh1 and the second Base1.
  EXPECT_EQ(Json(out, "' '.join(o['title'] for o in d['outlines'])"), "Base1 GS One GS Two Inh1 Base1\n");
  // The repeated name fbase is expected unchanged: this merge does not rename it.
  EXPECT_EQ(Json(out, "' '.join(f['fullname'] for f in d['acroform']['fields'])"), "fbase f1 f2 fbase\n");
  // Pages that inherited their box and rotation keep them after the merge.
  const std::string info = testsupport::RunCommand("pdfinfo -f 5 -l 6 " + testsupport::Quote(out)).out;
  // Pages 5 and 6 are the inherit fixture's pages. The spacing in these strings must match
  // pdfinfo's layout exactly.
  EXPECT_NE(info.find("Page    5 size:  595 x 842"), std::string::npos);
  EXPECT_NE(info.find("Page    6 rot:   90"), std::string::npos);
}

}  // namespace
