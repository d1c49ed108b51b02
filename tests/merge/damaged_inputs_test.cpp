// Inputs with the defects real producers write, merged with a plain file in both orders: every
// page of the damaged input must come out as qpdf's own rewrite of it shows it (text and a
// low-resolution rendering), the output must pass qpdf --check, and an input whose objects cannot
// be found must be refused rather than merged as blank pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PageOracle.h"
#include "PdfFixture.h"
#include "PdfInfoText.h"
#include "TestTools.h"
#include "merge/FileMerge.h"

using namespace tovel;

namespace fs = std::filesystem;
using namespace tovel::testsupport;

namespace {

fs::path CaseDir(const std::string& Name) { return ScratchDir("merge_damaged_inputs", Name); }

const std::string kData = "BT /F1 18 Tf 20 40 Td (Alpha) Tj ET";
std::string Len(size_t N) { return std::to_string(N); }

struct TCase {
  std::string Name;
  std::string Bytes;
};

// One defect per file.
std::vector<TCase> DamagedInputs() {
  const std::string second = TextContent("Second");
  auto streamCase = [&](const std::string& Name, const std::string& Body) {
    return TCase{Name, PagesDocument({Body, second}).Build()};
  };
  std::vector<TCase> cases = {
      streamCase("keyword-then-CR", "<< /Length " + Len(kData.size()) + " >>\nstream\r" + kData + "\nendstream"),
      streamCase("keyword-then-spaces", "<< /Length " + Len(kData.size()) + " >>\nstream   " + kData + "\nendstream"),
      streamCase("keyword-then-comment",
                 "<< /Length " + Len(kData.size() + 7) + " >>\nstream% note\n" + kData + "\nendstream"),
      streamCase("no-length", "<< >>\nstream\n" + kData + "\nendstream"),
      streamCase("length-a-name", "<< /Length /Unknown >>\nstream\n" + kData + "\nendstream"),
      streamCase("length-to-missing-object", "<< /Length 99 0 R >>\nstream\n" + kData + "\nendstream"),
      streamCase("length-short", "<< /Length 10 >>\nstream\n" + kData + "\nendstream"),
      streamCase("length-100-too-long",
                 "<< /Length " + Len(kData.size() + 100) + " >>\nstream\n" + kData + "\nendstream"),
      {"count-2147483647", PagesDocument({TextContent("One"), TextContent("Two")}, "2147483647").Build()},
      {"count-3-for-5-pages",
       PagesDocument({TextContent("P1"), TextContent("P2"), TextContent("P3"), TextContent("P4"), TextContent("P5")},
                     "3")
           .Build()},
  };
  {
    // An inner node that claims 9 pages for its 2, under a root that claims 3 for 3.
    TPdfFixture nested = PagesDocument({TextContent("N1"), TextContent("N2"), TextContent("N3")});
    nested.Objects[1].Body = "<< /Type /Pages /Kids [ 4 0 R 20 0 R ] /Count 3 >>";
    nested.Objects.push_back({20, "<< /Type /Pages /Parent 2 0 R /Kids [ 6 0 R 8 0 R ] /Count 9 >>"});
    for (TFixtureObject& o : nested.Objects)
      if (o.Num == 6 || o.Num == 8) o.Body.replace(o.Body.find("/Parent 2 0 R"), 13, "/Parent 20 0 R");
    cases.push_back({"inner-count-9-for-2-pages", nested.Build()});
  }
  // Headers readers take although they are not written as they should be; the tables and objects
  // are sound.
  for (const auto& [name, header] : std::vector<std::pair<std::string, std::string>>{
           {"header-without-version", "%PDF-"}, {"header-without-dash", "%PDF1.4"}, {"no-header", ""}}) {
    TPdfFixture f = PagesDocument({TextContent("Headed"), second});
    f.Header = header;
    cases.push_back({name, f.Build()});
  }
  {
    // Object streams as qpdf's inspection mode writes them, with a comment line before each
    // member ("%% Object stream: object 5, index 3; ..."): the word inside a comment after a
    // dictionary is not the stream keyword.
    const fs::path dir = CaseDir("qdf-source");
    const std::string source = SaveFile(dir / "source.pdf", PagesDocument({TextContent("Inspected"), second}).Build());
    const fs::path qdf = dir / "qdf.pdf";
    RunCommand("qpdf --qdf --object-streams=generate " + Quote(source) + " " + Quote(qdf));
    cases.push_back({"qdf-object-stream-comments", ReadFile(qdf)});
  }
  TPdfFixture sparse = PagesDocument({TextContent("Sparse")});
  sparse.Objects.push_back({6558075, "<< /Unused true >>"});
  cases.push_back({"object-numbered-6558075", sparse.Build()});
  return cases;
}

}  // namespace

TEST(DamagedInputs, MergedLikeQpdfReadsThem) {
  for (const TCase& c : DamagedInputs()) {
    SCOPED_TRACE(c.Name);
    const fs::path dir = CaseDir(c.Name);
    const TOracleCase oracle = OracleCase(dir, c.Bytes);
    const std::string &plain = oracle.Plain, &input = oracle.Input, &reference = oracle.Reference;
    const int pages = oracle.Pages;
    ASSERT_GT(pages, 0) << "qpdf does not read the input";

    for (const bool damagedFirst : {false, true}) {
      SCOPED_TRACE(damagedFirst ? "damaged input first" : "damaged input second");
      const std::string out = (dir / (damagedFirst ? "first.pdf" : "second.pdf")).string();
      TMergeContext ctx;
      const std::vector<std::string> list =
          damagedFirst ? std::vector<std::string>{input, plain} : std::vector<std::string>{plain, input};
      ASSERT_EQ(MergeFileList(list, out, ctx), 2) << ctx.Cause.Reason;
      EXPECT_EQ(QpdfCheckStatus(out), 0);
      EXPECT_EQ(QpdfPageCount(out), pages + 1);
      // The output's own claim, which viewers show, is the real total too.
      EXPECT_EQ(PdfInfoField(RunCommand("pdfinfo " + Quote(out)).out, "Pages"), std::to_string(pages + 1));
      const int first = damagedFirst ? 1 : 2;
      for (int k = 1; k <= pages; ++k) {
        const std::string text = OraclePageText(reference, k);
        EXPECT_FALSE(text.find_first_not_of(" \n\f") == std::string::npos) << "qpdf reads no text on page " << k;
        EXPECT_EQ(OraclePageText(out, first + k - 1), text) << "page " << k;
        // Compared as a whole: a difference would print kilobytes of pixels.
        EXPECT_TRUE(OraclePageRender(out, first + k - 1) == OraclePageRender(reference, k))
            << "rendering of page " << k;
      }
      EXPECT_EQ(OraclePageText(out, damagedFirst ? pages + 1 : 1), OraclePageText(plain, 1));
      // Objects that do not exist cost nothing: the sparse input's output stays small.
      EXPECT_LT(fs::file_size(out), 16u * 1024) << "output of " << fs::file_size(out) << " bytes";
    }
  }
}

// An input whose table reads but whose offsets lead to other bytes cannot be merged object by
// object: it is refused with the code of an unreadable structure (the job then merges a repaired
// copy), never merged as blank pages.
TEST(DamagedInputs, ObjectsAwayFromTheirOffsetsAreRefused) {
  const fs::path dir = CaseDir("misplaced");
  const std::string plain = SaveFile(dir / "plain.pdf", PagesDocument({TextContent("Plain")}).Build());
  TPdfFixture shifted = PagesDocument({TextContent("Lost")});
  shifted.OffsetShift[5] = 7;
  const std::string input = SaveFile(dir / "input.pdf", shifted.Build());
  for (const bool damagedFirst : {false, true}) {
    const std::string out = (dir / "out.pdf").string();
    TMergeContext ctx;
    const std::vector<std::string> list =
        damagedFirst ? std::vector<std::string>{input, plain} : std::vector<std::string>{plain, input};
    EXPECT_EQ(MergeFileList(list, out, ctx), 0);
    EXPECT_EQ(ctx.LastErrorCode, mecBadStructure);
    EXPECT_EQ(ctx.Cause.File, input);
    EXPECT_NE(ctx.Cause.Reason.find("object 5"), std::string::npos) << ctx.Cause.Reason;
    EXPECT_FALSE(fs::exists(out));
  }
}

// A stream whose data has no end at all (no "endstream", no Length that fits) cannot be copied:
// the merge fails and names the input instead of writing its page blank.
TEST(DamagedInputs, StreamWithoutEndIsReported) {
  const fs::path dir = CaseDir("no-end");
  const std::string plain = SaveFile(dir / "plain.pdf", PagesDocument({TextContent("Plain")}).Build());
  const std::string input =
      SaveFile(dir / "input.pdf", PagesDocument({"<< >>\nstream\n" + kData + "\n", TextContent("Second")}).Build());
  const std::string out = (dir / "out.pdf").string();
  TMergeContext ctx;
  EXPECT_EQ(MergeFileList({plain, input}, out, ctx), 0);
  EXPECT_NE(ctx.LastErrorCode, 0);
  EXPECT_EQ(ctx.Cause.File, input);
  EXPECT_NE(ctx.Cause.Reason.find("object 5"), std::string::npos) << ctx.Cause.Reason;
  EXPECT_FALSE(fs::exists(out));
}
