// The merge job over the real engine, from the inputs to the finished file: the merge with the
// information and password protection; damaged inputs merged through a repaired copy.
#include <gtest/gtest.h>

#include "MergeJob.h"
#include "MessageRecorder.h"
#include "PDFLib.h"
#include "TestTools.h"
#include "facade/Folio.h"

using namespace tovel;
using namespace tovel::app;
using namespace tovel::testsupport;

// Builds three damaged or protected copies of one generated file, checks how the library loads
// each, then merges all four with document information and password protection and checks the
// output with qpdf and poppler tools.
TEST(JobRoad, MergesRepairedInputsThenWritesInformationAndProtection) {
  const fs::path dir = ScratchDir("document", "job");
  const fs::path gs = GhostscriptPdf(dir);
  const std::string bytes = ReadFile(gs);
  // Damaged inputs of the kinds the reader refuses: a "startxref" that points nowhere and a
  // file without any table.
  std::string wrong = bytes;
  // rfind takes the last startxref, so everything from there is replaced with an offset of 12345,
  // which this file's own comment describes as pointing nowhere.
  wrong.replace(wrong.rfind("startxref"), std::string::npos, "startxref\n12345\n%%EOF\n");
  WriteFile(dir / "bad-startxref.pdf", wrong);
  const fs::path qdf = dir / "qdf.pdf";
  RunCommand("qpdf --qdf --object-streams=disable " + Quote(gs.string()) + " " + Quote(qdf.string()));
  const std::string q = ReadFile(qdf);
  // The qdf copy keeps its table in plain text, so cutting from the last "xref\n0 " up to the next
  // "trailer" drops the table but keeps the trailer.
  const size_t table = q.rfind("xref\n0 ");
  WriteFile(dir / "no-table.pdf", q.substr(0, table) + q.substr(q.find("trailer", table)));
  const fs::path enc = dir / "enc.pdf";
  RunCommand("qpdf --encrypt in own 128 --use-aes=y -- " + Quote(gs.string()) + " " + Quote(enc.string()));

  TPDFLibrary lib;
  // The input list's road: 1 with page count and information, 404 without the password.
  for (const char* name : {"bad-startxref.pdf", "no-table.pdf"}) {
    // Both damaged copies must load with their page count and information, while CanReadDirectly
    // returns 0 for each.
    ASSERT_EQ(lib.LoadDocumentFile((dir / name).string(), ""), 1) << name;
    EXPECT_EQ(lib.PageCount(), 3);
    EXPECT_EQ(lib.Title(), "Ghost Title");
    EXPECT_EQ(lib.Subject(), "Ghost Subject");
    EXPECT_EQ(lib.Author(), "Ann");
    EXPECT_EQ(lib.Engine().CanReadDirectly((dir / name).string(), ""), 0);
  }
  // With an empty password the encrypted copy is refused with 404.
  EXPECT_EQ(lib.LoadDocumentFile(enc.string(), ""), 404);

  TMessageRecorder ui;
  TMergeJob job(lib, ui);
  job.JobFolderBase = (dir / "jobs").string();
  fs::create_directories(job.JobFolderBase);
  TMergeJobSettings settings;
  settings.SavePath = dir.string();
  settings.CanAddInfoToDoc = true;
  settings.DocTitle = "Joined \xE6\x96\x87";
  settings.DocSubject = "Sub";
  settings.DocAuthor = "Me";
  settings.DocKeyword = "k1 k2";
  settings.EnabledPassword = true;
  settings.RequirePassword = true;
  settings.OpenPassword = settings.OpenPasswordRepeat = "open";
  settings.RequirePermission = true;
  settings.PermissionPassword = settings.PermissionPasswordRepeat = "perm";
  settings.EnabledPrint = true;
  settings.EncryptAlogrithm = 1;
  const std::vector<TMergeInput> inputs = {{gs.string(), ""},
                                           {(dir / "bad-startxref.pdf").string(), ""},
                                           {(dir / "no-table.pdf").string(), ""},
                                           {enc.string(), "in"}};
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(job.Run(inputs, settings, out.string()), TMergeOutcome::moSucceeded) << testing::PrintToString(ui.Messages);

  EXPECT_EQ(QpdfPages(out, "open"), 12);
  EXPECT_EQ(QpdfCheck(out, "open"), 0);
  // The output must open and check cleanly with either the user or the owner password.
  EXPECT_EQ(QpdfCheck(out, "perm"), 0);
  const std::string show = RunCommand("qpdf --show-encryption --password=open " + Quote(out.string()) + " 2>&1").out;
  EXPECT_NE(show.find("AESv2"), std::string::npos) << show;
  EXPECT_NE(show.find("print low resolution: allowed"), std::string::npos) << show;
  EXPECT_NE(show.find("extract for any purpose: not allowed"), std::string::npos) << show;
  auto info = PdfInfo(out, "-upw open");
  EXPECT_EQ(info["Title"], settings.DocTitle);
  EXPECT_EQ(info["Subject"], "Sub");
  EXPECT_EQ(info["Author"], "Me");
  EXPECT_EQ(info["Keywords"], "k1 k2");
  const std::string meta = RunCommand("pdfinfo -meta -upw open " + Quote(out.string()) + " 2>/dev/null").out;
  EXPECT_NE(meta.find(settings.DocTitle), std::string::npos) << meta;
  std::string text = PdfText(out, "-upw open");
  size_t alphas = 0;
  // Searching again from at + 1 counts each occurrence once; one per input gives 4.
  for (size_t at = text.find("Alpha page one"); at != std::string::npos; at = text.find("Alpha page one", at + 1))
    ++alphas;
  EXPECT_EQ(alphas, 4u);
  // The repaired and decrypted copies are gone with the job.
  size_t left = 0;
  // Only regular files are counted, so empty subfolders left behind still pass.
  for (const auto& e : fs::recursive_directory_iterator(job.JobFolderBase)) left += e.is_regular_file();
  EXPECT_EQ(left, 0u);
}
