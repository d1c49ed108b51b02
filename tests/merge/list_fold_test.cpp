// The one-pass file-list merge against the slow reference: two-file merges folded over the list
// through two temporary files, each further file merged onto a copy of the result so far.
#include "merge/FileMerge.h"

#include <gtest/gtest.h>

#include "merge_fixtures.h"

namespace fs = std::filesystem;
using namespace tovel;
using testsupport::MergeFixture;

namespace {

// Pairwise: the first two files into Temp1; for every further file Temp1 is copied to Temp2 and
// merged with that file back into Temp1; Temp1 is finally copied to the output.
int32_t ReferenceFold(const std::vector<std::string>& files, const std::string& output, const fs::path& tempDir,
                      TMergeContext& ctx) {
  if (files.size() == 1) return CopyWholeFile(files[0], output) ? 1 : 0;
  const std::string temp1 = (tempDir / "FolioMergeTemp1ref.dat").string();
  const std::string temp2 = (tempDir / "FolioMergeTemp2ref.dat").string();
  int32_t b = MergeFiles(files[0], files[1], temp1, ctx);
  int32_t result = b == 1 ? 2 : 0;
  for (size_t i = 2; i < files.size() && b == 1; ++i) {
    CopyWholeFile(temp1, temp2);
    b = MergeFiles(temp2, files[i], temp1, ctx);
    if (b == 1) result = static_cast<int32_t>(i + 1);
  }
  if (b == 1 && !CopyWholeFile(temp1, output)) result = 0;
  fs::remove(temp1);
  fs::remove(temp2);
  return result;
}

TEST(MergeFileListFold, OnePassWritesTheFileThePairwiseFoldWrites) {
  const auto dir = testsupport::TestScratchDir("merge", "fold");
  const auto a = MergeFixture(dir, "a.pdf",
                              "--tag A --pages 2 --outline A1,A2 --form fa1,fa2 "
                              "--form-mode indirect-fields");
  const auto b = MergeFixture(dir, "b.pdf",
                              "--tag B --pages 3 --objstm --outline B1,B2 --inherit "
                              "--form fb1 --need-appearances");
  const auto c = MergeFixture(dir, "c.pdf", "--tag C --pages 1 --hybrid --gap --form fc --form-mode direct");
  const auto d = MergeFixture(dir, "d.pdf", "--tag D --pages 1 --outline D1 --outline-no-last");
  const auto e = MergeFixture(dir, "e.pdf", "--tag E --pages 2");
  const auto f = MergeFixture(dir, "f.pdf", "--tag F --pages 1 --outline F1");
  const auto g = MergeFixture(dir, "g.pdf", "--tag G --pages 2 --objstm --outline G1,G2,G3");
  // A file rewritten by an independent producer, with its own object streams.
  const auto q = dir / "q.pdf";
  ASSERT_EQ(
      testsupport::RunCommand("qpdf --object-streams=generate " + testsupport::Quote(a) + " " + testsupport::Quote(q))
          .status,
      0);

  const std::vector<std::vector<fs::path>> lists = {
      {a},
      {a, b},           // both outlines, both forms
      {e, f},           // only the second has an outline
      {f, e},           // only the first
      {c, a, d},        // direct form first; a damaged outline last
      {e, f, g, a, b},  // outline taken from the second, then joined three times
      {q, b, e, g, q},  // qpdf's object streams, the same file twice
  };
  int k = 0;
  for (const auto& list : lists) {
    std::vector<std::string> names;
    for (const auto& p : list) names.push_back(p.string());
    const std::string tag = std::to_string(k) + ".pdf";
    const auto onePass = dir / (std::string("one") += tag);
    const auto folded = dir / (std::string("fold") += tag);
    ++k;
    // The same new identifier in both, so the files can be compared byte for byte.
    auto pinnedID = [] { return std::string(16, '\x5A'); };
    TMergeContext c1, c2;
    c1.IDSource = pinnedID;
    c2.IDSource = pinnedID;
    const int32_t r1 = MergeFileList(names, onePass.string(), c1);
    const int32_t r2 = ReferenceFold(names, folded.string(), dir, c2);
    ASSERT_EQ(r1, static_cast<int32_t>(list.size())) << names.back();
    ASSERT_EQ(r2, r1);
    EXPECT_EQ(c1.Warnings.size() > 0, c2.Warnings.size() > 0);
    const std::string bytes1 = testsupport::ReadFile(onePass);
    EXPECT_TRUE(bytes1 == testsupport::ReadFile(folded)) << "list " << k - 1 << " differs from the fold";
    EXPECT_EQ(testsupport::QpdfCheck(onePass), 0) << "list " << k - 1;
    int pages = 0;
    for (const auto& p : list) pages += testsupport::QpdfPages(p);
    EXPECT_EQ(testsupport::QpdfPages(onePass), pages);
  }
}

}  // namespace
