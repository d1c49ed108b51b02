// Inputs with the defects real producers write, merged with a plain file in both orders: every
// page of the damaged input must come out as qpdf's own rewrite of it shows it (text and a
// low-resolution rendering), the output must pass qpdf --check, and an input whose objects cannot
// be found must be refused rather than merged as blank pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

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
  {
    // Page-tree types missing or wrong: pages without "/Type /Page" (the last one blank, so only
    // its place in the tree makes it a page) or saying "/Type /Pages", an inner node that says it
    // is something else and a root that says nothing.
    TPdfFixture untyped = PagesDocument({TextContent("T1"), TextContent("T2"), TextContent("T3")});
    untyped.Objects[1].Body = "<< /Kids [ 4 0 R 20 0 R 21 0 R ] /Count 4 >>";
    untyped.Objects.push_back({20, "<< /Type /Outlines /Parent 2 0 R /Kids [ 6 0 R 8 0 R ] /Count 2 >>"});
    untyped.Objects.push_back({21, "<< /Parent 2 0 R /MediaBox [ 0 0 200 80 ] >>"});
    for (TFixtureObject& o : untyped.Objects) {
      if (o.Num == 6 || o.Num == 8) o.Body.replace(o.Body.find("/Parent 2 0 R"), 13, "/Parent 20 0 R");
      if (const size_t at = o.Body.find("/Type /Page "); at != std::string::npos) o.Body.erase(at, 12);
      if (o.Num == 6) o.Body.insert(2, " /Type /Pages");
    }
    cases.push_back({"page-tree-types-missing-or-wrong", untyped.Build()});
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
      // (A blank page is compared too; the reference as a whole must have text.)
      EXPECT_NE(PdfText(reference).find_first_not_of(" \n\f"), std::string::npos) << "qpdf reads no text";
      for (int k = 1; k <= pages; ++k) {
        const std::string text = OraclePageText(reference, k);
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

// References to objects the file lacks (its table lists object 9 at offset 0) where a reader needs
// a dictionary: the output holds no reference to nothing there (qpdf --check is clean and poppler
// finds no kid, resource or font of the wrong type), and everything that exists is kept.
TEST(DamagedInputs, ReferencesToMissingObjectsWhereDictionariesBelong) {
  const std::string ops = "BT /F1 18 Tf 20 40 Td (Alpha) Tj ET BT /F2 18 Tf 20 10 Td (Kept) Tj ET";
  const std::string content = "<< /Length " + Len(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  const struct TMissingCase {
    const char* Name;
    std::string Kids, NodeExtra, PageResources;
    bool Kept;  // whether the page still reaches font F2
  } cases[] = {
      {"kid", "4 0 R 9 0 R", "", "<< /Font << /F2 3 0 R >> >>", true},
      {"page-resources-inheriting", "4 0 R", "/Resources << /Font << /F2 3 0 R >> >>", "9 0 R", true},
      {"page-resources", "4 0 R", "", "9 0 R", false},
      {"node-resources", "4 0 R", "/Resources 9 0 R", "", false},
      {"font-dictionary", "4 0 R", "", "<< /Font 9 0 R >>", false},
      {"font-entry", "4 0 R", "", "<< /Font << /F1 9 0 R /F2 3 0 R >> >>", true},
      {"shared-resources-entries", "4 0 R", "", "10 0 R", true},
  };
  for (const TMissingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path dir = CaseDir(std::string("missing-") + c.Name);
    TPdfFixture f;
    f.Objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [ " + c.Kids + " ] /Count " +
                std::to_string(std::count(c.Kids.begin(), c.Kids.end(), 'R')) + " " + c.NodeExtra + " >>"},
        {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 80 ] /Contents 5 0 R" +
                (c.PageResources.empty() ? std::string() : " /Resources " + c.PageResources) + " >>"},
        {5, content},
        {9, "<< /Never /Read >>"},
    };
    if (c.PageResources == "10 0 R")
      f.Objects.push_back({10, "<< /Font << /F2 3 0 R /F1 9 0 R >> /XObject << /X1 9 0 R >> /ExtGState 9 0 R >>"});
    f.EntryOverride[9] = "0000000000 00000 n \n";
    // Object 9's bytes blanked out as a comment of the same length: the file lacks it even for a
    // scan of the whole file.
    std::string bytes = f.Build();
    const size_t at = bytes.find("9 0 obj");
    const size_t end = bytes.find("endobj", at) + 6;
    bytes.replace(at, end - at, "%" + std::string(end - at - 1, ' '));
    const std::string plain = SaveFile(dir / "plain.pdf", PagesDocument({TextContent("Plain")}).Build());
    const std::string input = SaveFile(dir / "input.pdf", bytes);
    for (const bool damagedFirst : {false, true}) {
      SCOPED_TRACE(damagedFirst ? "damaged input first" : "damaged input second");
      const std::string out = (dir / "out.pdf").string();
      TMergeContext ctx;
      ASSERT_EQ(
          MergeFileList(damagedFirst ? std::vector<std::string>{input, plain} : std::vector<std::string>{plain, input},
                        out, ctx),
          2)
          << ctx.Cause.Reason;
      std::string check;
      EXPECT_EQ(QpdfCheck(out, "", &check), 0) << check;
      // MuPDF's list of the output's objects as stored: nothing refers to an object that is null.
      std::istringstream objects(RunCommand("mutool show " + Quote(out) + " grep 2>/dev/null").out);
      std::vector<std::string> lines, nulls;
      for (std::string line; std::getline(objects, line);) {
        lines.push_back(line);
        const std::string null = " 0 obj null";
        if (line.size() > null.size() && line.compare(line.size() - null.size(), null.size(), null) == 0)
          nulls.push_back(line.substr(0, line.size() - null.size()));
      }
      ASSERT_GT(lines.size(), 10u);
      for (const std::string& n : nulls)
        for (const std::string& line : lines)
          EXPECT_FALSE(std::regex_search(line, std::regex("(^|[^0-9])" + n + " 0 R"))) << line;
      EXPECT_EQ(PdfInfoField(RunCommand("pdfinfo " + Quote(out)).out, "Pages"), "2");
      const int page = damagedFirst ? 1 : 2;
      const std::string n = std::to_string(page);
      const std::string complaints =
          RunCommand("pdftotext -f " + n + " -l " + n + " " + Quote(out) + " - 2>&1 >/dev/null").out;
      EXPECT_EQ(complaints.find("not a dictionary"), std::string::npos) << complaints;
      EXPECT_EQ(complaints.find("wrong type"), std::string::npos) << complaints;
      EXPECT_EQ(complaints.find("Unknown font type"), std::string::npos) << complaints;
      EXPECT_EQ(OraclePageText(out, page).find("Kept") != std::string::npos, c.Kept);
      EXPECT_NE(OraclePageText(out, damagedFirst ? 2 : 1).find("Plain"), std::string::npos);
    }
  }
}

// A later file whose page has no resources at all (its content names a font it never defines)
// hangs under the first file's root, which does have resources: the page must not take them, so
// it reads and draws as qpdf's rewrite of it alone does.
TEST(DamagedInputs, PagesWithoutResourcesDoNotTakeTheFirstFilesOnes) {
  const fs::path dir = CaseDir("no-resources");
  TPdfFixture first = PagesDocument({TextContent("First")});
  first.Objects[1].Body = "<< /Type /Pages /Kids [ 4 0 R ] /Count 1 /Resources << /Font << /F1 3 0 R >> >> >>";
  first.Objects[3].Body = "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 80 ] /Contents 5 0 R >>";
  TPdfFixture bare = PagesDocument({TextContent("Bare")});
  bare.Objects[3].Body = "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 80 ] /Contents 5 0 R >>";
  const std::string a = SaveFile(dir / "first.pdf", first.Build());
  const std::string b = SaveFile(dir / "bare.pdf", bare.Build());
  const std::string reference = (dir / "bare-qpdf.pdf").string();
  ASSERT_NE(QpdfRewrite(b, reference), 2);
  const std::string out = (dir / "out.pdf").string();
  TMergeContext ctx;
  ASSERT_EQ(MergeFileList({a, b}, out, ctx), 2) << ctx.Cause.Reason;
  EXPECT_EQ(QpdfCheckStatus(out), 0);
  EXPECT_NE(OraclePageText(out, 1).find("First"), std::string::npos);
  EXPECT_EQ(OraclePageText(out, 2), OraclePageText(reference, 1));
  EXPECT_TRUE(OraclePageRender(out, 2) == OraclePageRender(reference, 1));
}
