// Compact merges read back by qpdf, poppler and MuPDF: the same pages, text and renderings as the
// plain merge, in object streams with a cross-reference stream and with equal objects written once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestTools.h"
#include "merge/FileDecrypt.h"
#include "merge/FileMerge.h"
#include "merge_fixtures.h"

namespace {
using namespace tovel;
using namespace tovel::testsupport;

struct TMerged {
  fs::path Plain, Compact;
};

// The inputs merged twice, plainly and compacted (with Encryption, when given, on both).
TMerged MergeBoth(const fs::path& dir, const std::vector<std::string>& inputs,
                  const TMergeExtras::TEncryption& encryption = {}) {
  TMerged m{dir / "plain.pdf", dir / "compact.pdf"};
  for (const bool compact : {false, true}) {
    TMergeExtras extras;
    extras.Compact = compact;
    extras.Encryption = encryption;
    TMergeContext ctx;
    ctx.Extras = &extras;
    EXPECT_EQ(MergeFileList(inputs, (compact ? m.Compact : m.Plain).string(), ctx), static_cast<int32_t>(inputs.size()))
        << ctx.Cause.Reason;
  }
  return m;
}

// How many objects qpdf finds whose text holds Needle (object streams unpacked first).
int ObjectsWith(const fs::path& pdf, const std::string& needle, const std::string& password = "") {
  const std::string qdf = RunCommand("qpdf --qdf --object-streams=disable " + PasswordOption(password) + "--decrypt " +
                                     Quote(pdf) + " - 2>/dev/null")
                              .out;
  int count = 0;
  for (size_t at = qdf.find(needle); at != std::string::npos; at = qdf.find(needle, at + 1)) ++count;
  return count;
}

// Pages 1..Pages of both merges rendered by pdftoppm (Options, giving files of Extension) alike.
void ExpectSameRenderings(const TMerged& m, int pages, const fs::path& dir, const std::string& options,
                          const std::string& extension) {
  for (int page = 1; page <= pages; ++page) {
    const std::string n = std::to_string(page);
    for (const auto& [pdf, out] : {std::pair{m.Plain, dir / "p"}, std::pair{m.Compact, dir / "c"}})
      RunCommand("pdftoppm -r 20 " + options + " -singlefile -f " + n + " -l " + n + " " + Quote(pdf) + " " +
                 Quote(out));
    EXPECT_EQ(ReadFile(dir / ("p." + extension)), ReadFile(dir / ("c." + extension))) << "page " << page;
  }
}

std::vector<std::string> Inputs(const fs::path& dir) {
  return {MergeFixture(dir, "a.pdf", "--tag A --pages 2 --outline One,Two").string(),
          MergeFixture(dir, "b.pdf", "--tag B --pages 3 --objstm").string(),
          MergeFixture(dir, "c.pdf", "--tag C --pages 1 --form name --hybrid").string()};
}

TEST(CompactMerge, ReadsBackLikeThePlainMergeWithEqualObjectsOnce) {
  const fs::path dir = TestScratchDir("merge", "compact");
  const TMerged m = MergeBoth(dir, Inputs(dir));
  EXPECT_EQ(QpdfCheck(m.Compact), 0);
  const std::string xref = RunCommand("qpdf --show-xref " + Quote(m.Compact)).out;
  EXPECT_NE(xref.find("compressed; stream = "), std::string::npos) << xref;
  EXPECT_EQ(ReadFile(m.Compact).substr(0, 8), "%PDF-1.5");
  EXPECT_LT(fs::file_size(m.Compact), fs::file_size(m.Plain));

  EXPECT_EQ(QpdfPages(m.Compact), 6);
  EXPECT_EQ(PdfInfo(m.Compact)["Pages"], "6");
  EXPECT_EQ(PdfText(m.Compact), PdfText(m.Plain));
  EXPECT_EQ(RunCommand("mutool info " + Quote(m.Compact) + " >/dev/null 2>&1").status, 0);
  const TRunResult text = RunCommand("mutool draw -F txt " + Quote(m.Compact) + " 2>/dev/null");
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("C page 1"), std::string::npos);
  ExpectSameRenderings(m, 6, dir, "-gray", "pgm");

  // Every input has the same Helvetica font object: the plain merge keeps three, the compact one.
  EXPECT_EQ(ObjectsWith(m.Plain, "/BaseFont /Helvetica"), 3);
  EXPECT_EQ(ObjectsWith(m.Compact, "/BaseFont /Helvetica"), 1);
}

TEST(CompactMerge, EncryptedOutputsOpenWithTheUserPasswordEverywhere) {
  const fs::path dir = TestScratchDir("merge", "compact-encrypted");
  const std::vector<std::string> inputs = Inputs(dir);
  for (const TSmartPDFEncryptionStrength strength : {ss128Bit, ssAES128Bit, ssAES256BitAcroX}) {
    SCOPED_TRACE(static_cast<int>(strength));
    TMergeExtras::TEncryption e;
    e.Enabled = true;
    e.Owner = "owner";
    e.User = "user";
    e.Strength = strength;
    const TMerged m = MergeBoth(dir, inputs, e);
    EXPECT_EQ(QpdfCheck(m.Compact, "user"), 0);
    EXPECT_EQ(QpdfPages(m.Compact, "user"), 6);
    EXPECT_EQ(PdfInfo(m.Compact, "-upw user")["Pages"], "6");
    EXPECT_EQ(PdfText(m.Compact, "-upw user"), PdfText(m.Plain, "-upw user"));
    EXPECT_NE(PdfText(m.Compact, "-upw user").find("B page 3"), std::string::npos);
    EXPECT_EQ(RunCommand("mutool draw -p user -F txt " + Quote(m.Compact) + " 2>/dev/null").out,
              RunCommand("mutool draw -p user -F txt " + Quote(m.Plain) + " 2>/dev/null").out);
    EXPECT_EQ(ObjectsWith(m.Compact, "/BaseFont /Helvetica", "user"), 1);
  }
}

// Protected inputs are merged from their decrypted copies: equal objects of two differently
// protected copies of one file are shared like any others.
TEST(CompactMerge, DecryptedCopiesOfProtectedInputsShareTheirObjects) {
  const fs::path dir = TestScratchDir("merge", "compact-decrypted");
  const fs::path plain = MergeFixture(dir, "a.pdf", "--tag A --pages 2");
  std::vector<std::string> copies;
  for (const std::string key : {"128 --use-aes=y", "256"}) {
    const fs::path locked = dir / ("locked" + std::to_string(copies.size()) + ".pdf");
    ASSERT_EQ(RunCommand("qpdf --encrypt pw pw " + key + " -- " + Quote(plain) + " " + Quote(locked)).status, 0);
    const fs::path open = dir / ("open" + std::to_string(copies.size()) + ".pdf");
    TMergeContext ctx;
    ASSERT_EQ(DecryptFile(locked.string(), open.string(), "pw", ctx), 1);
    copies.push_back(open.string());
  }
  const TMerged m = MergeBoth(dir, copies);
  EXPECT_EQ(QpdfCheck(m.Compact), 0);
  EXPECT_EQ(PdfText(m.Compact), PdfText(m.Plain));
  EXPECT_EQ(ObjectsWith(m.Plain, "/BaseFont /Helvetica"), 2);
  EXPECT_EQ(ObjectsWith(m.Compact, "/BaseFont /Helvetica"), 1);
  // The content streams are equal too: page k of both copies draws the same text.
  EXPECT_EQ(ObjectsWith(m.Compact, "(A page 1) Tj"), 1);
  EXPECT_EQ(ObjectsWith(m.Plain, "(A page 1) Tj"), 2);
}

// A one-page file showing Tag beside a 1024 x 683 RGB picture (2 MB, stored without a filter).
std::string PictureFile(const std::string& tag, const std::string& pixels) {
  const std::string content = "q 400 267 0 0 100 400 cm /Im Do Q BT /F1 18 Tf 72 300 Td (" + tag + ") Tj ET";
  return ClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 595 842 ] /Resources << /Font << /F1 4 0 R >> "
                     "/XObject << /Im 6 0 R >> >> /Contents 5 0 R >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                     "<< /Type /XObject /Subtype /Image /Width 1024 /Height 683 /ColorSpace /DeviceRGB "
                     "/BitsPerComponent 8 /Length " +
                         std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream"});
}

// Large pictures are copied in pieces from their inputs, never held: equal ones are still written
// once, and unfiltered ones deflated on the way unless their data does not shrink.
TEST(CompactMerge, LargePicturesAreSharedAndDeflatedInPieces) {
  const fs::path dir = TestScratchDir("merge", "compact-large");
  std::string smooth(1024u * 683u * 3u, '\0'), noisy(smooth.size(), '\0');
  uint32_t x = 12345;
  for (size_t k = 0; k < smooth.size(); ++k) {
    smooth[k] = static_cast<char>((k / 3 % 1024 + k % 3 * 80) / 5);
    noisy[k] = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  }
  std::vector<std::string> inputs;
  for (const auto& [tag, pixels] : {std::pair{"A", &smooth}, std::pair{"B", &noisy}, std::pair{"C", &smooth},
                                    std::pair{"D", &noisy}, std::pair{"E", &smooth}})
    inputs.push_back(SaveFile(dir / (std::string(tag) + ".pdf"), PictureFile(tag, *pixels)));
  const TMerged m = MergeBoth(dir, inputs);
  std::string check;
  EXPECT_EQ(QpdfCheck(m.Compact, "", &check), 0) << check;
  EXPECT_EQ(RunCommand("mutool info " + Quote(m.Compact) + " >/dev/null 2>&1").status, 0);
  EXPECT_EQ(QpdfPages(m.Compact), 5);
  EXPECT_EQ(PdfText(m.Compact), PdfText(m.Plain));
  ExpectSameRenderings(m, 5, dir, "", "ppm");
  EXPECT_EQ(ObjectsWith(m.Plain, "/Subtype /Image"), 5);
  EXPECT_EQ(ObjectsWith(m.Compact, "/Subtype /Image"), 2);
  // The noisy picture once as stored, the smooth one once and deflated.
  EXPECT_GT(fs::file_size(m.Compact), noisy.size());
  EXPECT_LT(fs::file_size(m.Compact), noisy.size() + smooth.size() / 4);
}

}  // namespace
