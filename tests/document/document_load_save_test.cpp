// Loading whole documents from files of several producers and kinds, and saving them again,
// checked against qpdf, pdfinfo and pdftotext.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>
#include <sstream>

#include "PdfFixture.h"
#include "TestTools.h"
#include "access/ByteSource.h"
#include "access/SmartPDFReader.h"
#include "document/PageTree.h"
#include "facade/Folio.h"

using namespace tovel;
using namespace tovel::testsupport;

namespace {

struct TSample {
  std::string Name;
  fs::path File;
  std::string Password;  // opens the file
  bool Owner = false;    // the password is the owner password
  // The poppler option that passes the password.
  std::string PopplerArgs() const { return Password.empty() ? "" : (Owner ? "-opw " : "-upw ") + Quote(Password); }
};

// Files of every kind the loader must read, all made from one Ghostscript original (whose
// text and title are the reference) or written by hand.
std::vector<TSample> MakeSamples(const fs::path& dir) {
  const fs::path gs = GhostscriptPdf(dir);
  std::vector<TSample> out = {{"ghostscript", gs, ""}};
  auto qpdf = [&](const std::string& name, const std::string& args, const std::string& password = "",
                  bool owner = false) {
    const fs::path f = dir / name;
    RunCommand("qpdf " + args + " " + Quote(gs.string()) + " " + Quote(f.string()) + " 2>&1");
    out.push_back({name, f, password, owner});
  };
  qpdf("objstm.pdf", "--object-streams=generate");
  qpdf("qdf.pdf", "--qdf --object-streams=disable");
  qpdf("linearized.pdf", "--linearize");
  qpdf("rc4-40.pdf", "--allow-weak-crypto --encrypt user owner 40 --", "user");
  qpdf("rc4-128-owner.pdf", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --", "owner", true);
  qpdf("aes-128.pdf", "--encrypt user owner 128 --use-aes=y --", "user");
  qpdf("aes-256.pdf", "--encrypt user owner 256 --", "owner", true);
  qpdf("owner-only.pdf", "--encrypt '' owner 256 --", "");
  qpdf("objstm-encrypted.pdf", "--object-streams=generate --encrypt user owner 128 --use-aes=y --", "user");

  const std::string bytes = ReadFile(gs);
  // Damaged: junk in front, a "startxref" that points nowhere, no table at all, a cut-off end.
  WriteFile(dir / "junk.pdf", std::string(200, 'x') + "\n" + bytes);
  out.push_back({"junk.pdf", dir / "junk.pdf", ""});
  std::string wrong = bytes;
  const size_t sx = wrong.rfind("startxref");
  wrong.replace(sx, std::string::npos, "startxref\n12345\n%%EOF\n");
  WriteFile(dir / "bad-startxref.pdf", wrong);
  out.push_back({"bad-startxref.pdf", dir / "bad-startxref.pdf", ""});
  const std::string qdf = ReadFile(dir / "qdf.pdf");
  const size_t table = qdf.rfind("xref\n0 ");
  WriteFile(dir / "no-table.pdf", qdf.substr(0, table) + qdf.substr(qdf.find("trailer", table)));
  out.push_back({"no-table.pdf", dir / "no-table.pdf", ""});
  const std::string objstm = ReadFile(dir / "objstm.pdf");
  WriteFile(dir / "objstm-truncated.pdf", objstm.substr(0, objstm.size() - 40));
  out.push_back({"objstm-truncated.pdf", dir / "objstm-truncated.pdf", ""});
  return out;
}

}  // namespace

// Every producer's file loads, shows qpdf's page count and pdfinfo's title, and a loaded and
// saved copy passes qpdf --check and keeps its text.
TEST(DocumentLoad, FilesOfEveryKindLoadAndSaveCleanly) {
  const fs::path dir = ScratchDir("document", "kinds");
  const std::string referenceText = PdfText(GhostscriptPdf(dir));
  ASSERT_NE(referenceText.find("Beta page two"), std::string::npos);
  for (const TSample& s : MakeSamples(dir)) {
    SCOPED_TRACE(s.Name);
    TFolio folio;
    ASSERT_EQ(folio.LoadFromFile(s.File.string(), s.Password), 1) << folio.LastErrorCode();
    EXPECT_EQ(folio.PageCount(), 3);
    // The damaged ones qpdf repairs too; its count is the reference.
    const int expected = QpdfPages(s.File, s.Password);
    if (expected > 0) {
      EXPECT_EQ(folio.PageCount(), expected);
    }
    EXPECT_EQ(folio.GetInformation(2), "Ghost Title");
    EXPECT_EQ(folio.GetInformation(1), "Ann");

    const fs::path saved = dir / ("saved-" + s.Name);
    ASSERT_EQ(folio.SaveToFile(saved.string()), 1);
    std::string check;
    EXPECT_EQ(QpdfCheck(saved, s.Password, &check), 0) << check;
    EXPECT_EQ(PdfText(saved, s.PopplerArgs()), referenceText);
    EXPECT_EQ(PdfInfo(saved, s.PopplerArgs())["Title"], "Ghost Title");
  }
}

TEST(DocumentLoad, PasswordsDecideAndFailuresAddNoDocument) {
  const fs::path dir = ScratchDir("document", "passwords");
  const fs::path gs = GhostscriptPdf(dir);
  const fs::path enc = dir / "enc.pdf";
  RunCommand("qpdf --encrypt user owner 128 --use-aes=y -- " + Quote(gs.string()) + " " + Quote(enc.string()));
  struct Case {
    const char* Password;
    int Result;
    int Code;
  } cases[] = {{"user", 1, 0}, {"owner", 1, 0}, {"", 0, 404}, {"wrong", 0, 404}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Password);
    TFolio folio;
    const int32_t before = folio.SelectedDocument();
    EXPECT_EQ(folio.LoadFromFile(enc.string(), c.Password), c.Result);
    EXPECT_EQ(folio.LastErrorCode(), c.Code);
    EXPECT_EQ(folio.DocumentCount(), 1 + c.Result);
    if (c.Result == 0) {
      EXPECT_EQ(folio.SelectedDocument(), before);
    }
  }
  // Not a PDF at all: 401; a missing file: 0 with the code left as it was.
  TFolio folio;
  WriteFile(dir / "junk.pdf", "this is no pdf");
  EXPECT_EQ(folio.LoadFromFile((dir / "junk.pdf").string(), ""), 0);
  EXPECT_EQ(folio.LastErrorCode(), 401);
}

// The structure of a save: header, plain objects, one classic table, object streams gone.
TEST(DocumentSave, WritesOneClassicTableWithoutObjectStreams) {
  const fs::path dir = ScratchDir("document", "structure");
  const fs::path gs = GhostscriptPdf(dir);
  const fs::path objstm = dir / "objstm.pdf";
  RunCommand("qpdf --object-streams=generate " + Quote(gs.string()) + " " + Quote(objstm.string()));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(objstm.string(), ""), lrOkay);
  const std::string out = doc.SaveToString();
  EXPECT_EQ(out.rfind("%PDF-" + doc.FVersion + "\n", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 6), "%%EOF\n");
  EXPECT_EQ(out.find("/ObjStm"), std::string::npos);
  EXPECT_EQ(out.find("/XRef"), std::string::npos);
  EXPECT_EQ(out.find("XRefStm"), std::string::npos);
  size_t tables = 0;
  for (size_t at = out.find("\nxref\n"); at != std::string::npos; at = out.find("\nxref\n", at + 1)) ++tables;
  EXPECT_EQ(tables, 1u);
  // The object streams' numbers are free rows.
  const fs::path saved = dir / "saved.pdf";
  WriteFile(saved, out);
  const std::string xref = RunCommand("qpdf --show-xref " + Quote(saved.string())).out;
  EXPECT_EQ(xref.find(": compressed"), std::string::npos);
  EXPECT_EQ(QpdfCheck(saved), 0);
}

// Saving replaces the target only when the new file is complete, so saving over the loaded
// file works and a failed save leaves the old file and no stray temporary behind.
TEST(DocumentSave, ReplacesTheTargetOnlyWhenComplete) {
  const fs::path dir = ScratchDir("document", "replace");
  const fs::path gs = GhostscriptPdf(dir);
  {
    TFolio folio;
    ASSERT_EQ(folio.LoadFromFile(gs.string(), ""), 1);
    ASSERT_EQ(folio.SetInformation(2, "Saved Over"), 1);
    ASSERT_EQ(folio.SaveToFile(gs.string()), 1);
    // The document still reads from the bytes it was loaded from.
    ASSERT_EQ(folio.SaveToFile((dir / "again.pdf").string()), 1);
  }
  EXPECT_EQ(QpdfCheck(gs), 0);
  EXPECT_EQ(PdfInfo(gs)["Title"], "Saved Over");
  EXPECT_EQ(QpdfCheck(dir / "again.pdf"), 0);

  TFolio folio;
  ASSERT_EQ(folio.LoadFromFile(gs.string(), ""), 1);
  EXPECT_EQ(folio.SaveToFile((dir / "missing-folder" / "out.pdf").string()), 0);
  // An unwritable target folder: the old file stays as it was and nothing is left beside it.
  if (::geteuid() != 0) {
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    WriteFile(locked / "out.pdf", "old");
    ::chmod(locked.c_str(), 0555);
    EXPECT_EQ(folio.SaveToFile((locked / "out.pdf").string()), 0);
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(ReadFile(locked / "out.pdf"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
  }
}

// Blank documents save as valid files; loading their saved bytes gives the same pages.
TEST(DocumentSave, BlankDocumentRoundTrip) {
  const fs::path dir = ScratchDir("document", "blank");
  TFolio folio;
  EXPECT_EQ(folio.PageCount(), 1);
  EXPECT_DOUBLE_EQ(folio.PageWidth(), 612);
  ASSERT_EQ(folio.SaveToFile((dir / "blank.pdf").string()), 1);
  EXPECT_EQ(QpdfCheck(dir / "blank.pdf"), 0);
  EXPECT_EQ(QpdfPages(dir / "blank.pdf"), 1);
  auto info = PdfInfo(dir / "blank.pdf");
  EXPECT_EQ(info["Producer"], "Corvid Folio PDF Library 10.13 (https://tovel.example/pdf)");
  TFolio again;
  ASSERT_EQ(again.LoadFromFile((dir / "blank.pdf").string(), ""), 1);
  EXPECT_EQ(again.PageCount(), 1);
  EXPECT_EQ(again.GetInformation(5), info["Creator"]);
}

// Saving an encrypted document twice: the objects' plain data is unchanged in memory between
// the saves, and both files decrypt to the same text.
TEST(DocumentSave, EncryptedDocumentSavesTwiceWithPlainDataKept) {
  const fs::path dir = ScratchDir("document", "twice");
  const fs::path gs = GhostscriptPdf(dir);
  TFolio folio;
  ASSERT_EQ(folio.LoadFromFile(gs.string(), ""), 1);
  const std::string title = folio.GetInformation(2);
  ASSERT_EQ(folio.Encrypt("owner", "user", 2, folio.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
  ASSERT_EQ(folio.SaveToFile((dir / "a.pdf").string()), 1);
  EXPECT_EQ(folio.GetInformation(2), title);
  ASSERT_EQ(folio.SaveToFile((dir / "b.pdf").string()), 1);
  EXPECT_EQ(folio.GetInformation(2), title);
  EXPECT_EQ(PdfText(dir / "a.pdf", "-upw user"), PdfText(dir / "b.pdf", "-upw user"));
  EXPECT_EQ(QpdfCheck(dir / "b.pdf", "user"), 0);
  EXPECT_EQ(folio.Encrypt("o", "u", 0, folio.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 0);
  EXPECT_EQ(folio.LastErrorCode(), 103);
}

// Hand-written files: an update that frees an object keeps the older definition; two updates
// of one object give the newer; a repair scan keeps one slot per number, the last in the file.
TEST(DocumentLoad, UpdatesAndRepairKeepTheNewestDefinition) {
  const fs::path dir = ScratchDir("document", "updates");
  const std::string update = ReadFile(BuildFromTemplate(dir, "update.pdf", R"({{header 1.4}}
{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj
{{object 2}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
{{object 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj
{{object 4}} (old four) endobj
{{object 5}} (first five) endobj
{{xref}}
trailer << /Size {{size}} /Root 1 0 R >>
{{startxref}}
%%EOF
{{object 5}} (second five) endobj
{{free 4}}
{{xref}}
trailer << /Size 6 /Root 1 0 R {{prev}} >>
{{startxref}}
%%EOF
)"));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(update, ""), lrOkay);
  EXPECT_FALSE(doc.FRepaired);
  EXPECT_EQ(ToPDFString(doc.GetObject(5))->AsString(), "second five");
  // The update frees 4: the older definition stays deleted (as for the direct-access reader),
  // so a save does not bring back what the update removed.
  EXPECT_EQ(doc.GetObject(4), nullptr);
  EXPECT_EQ(doc.FindObj(4), nullptr);

  // The same file with its newest "startxref" broken goes through the repair scan.
  std::string broken = update;
  broken.replace(broken.rfind("startxref"), std::string::npos, "startxref\n999999\n%%EOF\n");
  TPDFDocument repaired;
  ASSERT_EQ(repaired.LoadFromString(broken, ""), lrOkay);
  EXPECT_TRUE(repaired.FRepaired);
  EXPECT_EQ(ToPDFString(repaired.GetObject(5))->AsString(), "second five");
  int fives = 0;
  for (const auto& slot : repaired.IndObjList()) fives += slot->ObjNum() == 5;
  EXPECT_EQ(fives, 1);
  EXPECT_EQ(repaired.PageCount(), 1);
}

TEST(DocumentLoad, ObjectStreamMemberWithWrongNumberReadsAsNull) {
  const fs::path dir = ScratchDir("document", "objstm");
  const std::string lying = ReadFile(BuildFromTemplate(dir, "lying.pdf", R"({{header 1.5}}
{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj
{{object 2}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
{{objstm 4 flate}}
{{member 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>
{{member 6}} (six)
{{endobjstm}}
{{compressed 7 4 1}}
{{xrefstream 8 flate extra=/Root_1_0_R}}
{{startxref}}
%%EOF
)"));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(lying, ""), lrOkay);
  EXPECT_EQ(ToPDFString(doc.GetObject(6))->AsString(), "six");
  // Object 7 claims index 1 of stream 4, which holds object 6 there.
  ASSERT_NE(doc.GetObject(7), nullptr);
  EXPECT_EQ(doc.GetObject(7)->SpyType(), TPDFSpyType::Null);
  EXPECT_EQ(doc.PageCount(), 1);
}

TEST(DocumentLoad, LinearizedFileLosesItsLinearizationOnSave) {
  const fs::path dir = ScratchDir("document", "linearized");
  const fs::path gs = GhostscriptPdf(dir);
  const fs::path lin = dir / "lin.pdf";
  RunCommand("qpdf --linearize " + Quote(gs.string()) + " " + Quote(lin.string()));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromFile(lin.string(), ""), lrOkay);
  EXPECT_TRUE(doc.FLinearized);
  WriteFile(dir / "saved.pdf", doc.SaveToString());
  EXPECT_EQ(PdfInfo(dir / "saved.pdf")["Optimized"], "no");
  EXPECT_EQ(QpdfCheck(dir / "saved.pdf"), 0);
}

// Bytes in front of the header of a file whose offsets count from the header: the document
// reads the table as the direct-access reader does, with every offset moved by the header's
// position, for plain and encrypted files alike (an encrypted one used to be refused as if the
// password were wrong, its encryption dictionary read from the wrong place).
TEST(DocumentLoad, BytesBeforeTheHeaderReadAsTheDirectReaderReadsThem) {
  const fs::path dir = ScratchDir("document", "before-header");
  const fs::path plain = dir / "source.pdf";
  WriteFile(plain, ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                               "/Resources << /Font << /F1 5 0 R >> >> >>",
                               TextContent("Wrapped text", 72, 700),
                               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  struct TCase {
    std::string Name;
    std::string QpdfArgs;
  };
  const std::vector<TCase> kinds = {{"plain", ""},
                                    {"aes-256", "--encrypt user owner 256 --"},
                                    {"aes-256-objstm", "--object-streams=generate --encrypt user owner 256 --"},
                                    {"rc4-128", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --"}};
  for (const TCase& kind : kinds) {
    const fs::path made = dir / (kind.Name + ".pdf");
    if (kind.QpdfArgs.empty())
      fs::copy_file(plain, made, fs::copy_options::overwrite_existing);
    else
      RunCommand("qpdf " + kind.QpdfArgs + " " + Quote(plain.string()) + " " + Quote(made.string()) + " 2>&1");
    const std::string password = kind.QpdfArgs.empty() ? "" : "user";
    for (size_t junk : {5u, 300u}) {
      SCOPED_TRACE(kind.Name + " after " + std::to_string(junk) + " bytes");
      const std::string bytes = std::string(junk - 1, 'j') + "\n" + ReadFile(made);
      TMemoryByteSource source(bytes);
      TSmartPDFReader reader(source);
      EXPECT_EQ(reader.ErrorCode(), recNone);
      EXPECT_TRUE(reader.ShiftedHeader());

      TPDFDocument doc;
      ASSERT_EQ(doc.LoadFromString(bytes, password), lrOkay);
      EXPECT_FALSE(doc.FRepaired);  // read through the table, not found by the repair scan
      EXPECT_EQ(doc.PageCount(), 1);
      const fs::path saved = dir / (kind.Name + "-" + std::to_string(junk) + "-saved.pdf");
      ASSERT_TRUE(doc.SaveToFile(saved.string()));
      const std::string poppler = password.empty() ? "" : "-upw " + Quote(password);
      EXPECT_EQ(QpdfCheck(saved, password), 0);
      EXPECT_NE(PdfText(saved, poppler).find("Wrapped text"), std::string::npos);
    }
  }
}

// A table that numbers from 1 although its first line is the free-list head: the document
// renumbers it by the direct-access reader's rule (that first line and "1 0 obj" where the
// second line points), whatever the trailer's Size says.
TEST(DocumentLoad, NumberingFromOneAsTheDirectReader) {
  // A correct file, then its table's subsection renumbered from 0 to 1 and its Size set.
  std::string numbered = ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>"});
  numbered.replace(numbered.rfind("xref\n0 4\n"), 9, "xref\n1 4\n");
  for (const std::string size : {"4", "9"}) {
    SCOPED_TRACE("Size " + size);
    std::string pdf = numbered;
    pdf.replace(pdf.rfind("/Size 4"), 7, "/Size " + size);
    TMemoryByteSource source(pdf);
    TSmartPDFReader reader(source);
    EXPECT_EQ(reader.ObjectCount(), 3);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(pdf, ""), lrOkay);
    EXPECT_FALSE(doc.FRepaired);
    EXPECT_EQ(doc.PageCount(), 1);
    EXPECT_EQ(doc.SelectedPageSize().Height, 400);
    ASSERT_NE(doc.FindObj(3), nullptr);
    EXPECT_EQ(doc.FindObj(4), nullptr);
  }
}

// A save's table has one subsection from 0 to the highest number: every number not written
// (a gap in the loaded file's numbering) has a free line, every written one the offset of its
// "N G obj", and the trailer's Size covers them all.
TEST(DocumentSave, TableHasALineForEveryNumberUpToTheHighest) {
  const std::string pdf = tovel::testsupport::ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Extra 7 0 R >>", "null", "null", "null", "(seven)"},
      "/Root 1 0 R");
  // Objects 4 to 6 freed in the table: their numbers become gaps.
  std::string gaps = pdf;
  const size_t rowsAt = gaps.rfind("xref\n0 8\n") + 9;
  for (size_t num = 4; num <= 6; ++num) gaps.replace(rowsAt + num * 20, 20, "0000000000 00000 f \n");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(pdf, ""), lrOkay);
  const std::string out = doc.SaveToString();
  const size_t table = out.rfind("xref\n0 8\n0000000000 65535 f \n");
  ASSERT_NE(table, std::string::npos);
  std::istringstream lines(out.substr(table + 29));
  for (int num = 1; num <= 7; ++num) {
    std::string offset, gen, kind;
    lines >> offset >> gen >> kind;
    ASSERT_EQ(offset.size(), 10u);
    ASSERT_EQ(gen, "00000");
    ASSERT_EQ(kind, "n");
    EXPECT_EQ(out.substr(std::stoul(offset), std::to_string(num).size() + 6), std::to_string(num) + " 0 obj");
  }
  EXPECT_NE(out.find("/Size 8"), std::string::npos);

  TPDFDocument sparse;
  ASSERT_EQ(sparse.LoadFromString(gaps, ""), lrOkay);
  const std::string saved = sparse.SaveToString();
  const size_t at = saved.rfind("xref\n0 8\n");
  ASSERT_NE(at, std::string::npos);
  const std::string rows = saved.substr(at + 9, 8 * 20);
  for (int num = 4; num <= 6; ++num) EXPECT_EQ(rows.substr(static_cast<size_t>(num) * 20, 20), "0000000000 00000 f \n");
  EXPECT_EQ(rows.substr(7 * 20 + 11, 9), "00000 n \n");
  const fs::path file = ScratchDir("document", "whole-table") / "sparse.pdf";
  WriteFile(file, saved);
  EXPECT_EQ(QpdfCheck(file), 0);

  // An object numbered in the millions (a damaged input's repair finds such numbers): the table
  // lists the written numbers only, so the file stays as small as its objects.
  std::string far = pdf;
  const size_t seven = far.find("7 0 obj\n(seven)");
  ASSERT_NE(seven, std::string::npos);
  far.replace(seven, 1, "6558075");
  far.replace(far.find("/Extra 7 0 R"), 12, "/Extra 6558075 0 R");
  TPDFDocument repaired;
  ASSERT_EQ(repaired.LoadFromString(far, ""), lrOkay);  // the table no longer fits: repair scan
  const std::string small = repaired.SaveToString();
  EXPECT_LT(small.size(), 4096u);
  EXPECT_NE(small.find("/Size 6558076"), std::string::npos) << small;
  const fs::path farFile = ScratchDir("document", "whole-table-far") / "far.pdf";
  WriteFile(farFile, small);
  EXPECT_EQ(QpdfCheck(farFile), 0);
  EXPECT_EQ(tovel::testsupport::QpdfObject(farFile, 6558075), "(seven)\n");
  EXPECT_EQ(QpdfPages(farFile), 1);
}
