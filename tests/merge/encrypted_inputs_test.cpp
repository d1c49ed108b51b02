// Protected inputs of the kinds some producers write, decrypted the way the merge job decrypts
// them and compared with qpdf's own decryption: the page's text and rendering, the title, the
// attached file, and qpdf --check on the copy. The fixtures are encrypted here with the filter
// layout each case names; qpdf reading the expected text out of each one shows they are right.
#include <gtest/gtest.h>

#include <filesystem>

#include "PageOracle.h"
#include "PdfFixture.h"
#include "PdfInfoText.h"
#include "TestTools.h"
#include "merge/FileDecrypt.h"
#include "objects/PDFParser.h"
#include "security/Crypto.h"
#include "security/StandardSecurity.h"

using namespace tovel;

namespace fs = std::filesystem;
using namespace tovel::testsupport;

namespace {

const std::string kFileID = "0123456789abcdef";

struct TCase {
  std::string Name;
  std::string Filters;    // the crypt filter entries of the encryption dictionary
  std::string Content;    // extra entries of the page's content stream dictionary (a /Crypt filter)
  std::string Password;   // the one the input is opened with
  bool ShortU = false;    // U stored with its 16 compared bytes only
  std::string Junk = "";  // bytes before the header
};

// A one-page file with a title and an attached file, encrypted with AES-128 keys (owner password
// "own", user password "user" unless the case opens with the empty one) and the case's filters.
std::string EncryptedInput(const TCase& C) {
  TStandardSecurity setup;
  setup.SetFileID(kFileID);
  const std::u16string user = C.Password.empty() ? u"" : u"user";
  EXPECT_TRUE(setup.SetupEncryption(u"own", user, security::TPermissions::All(), ssAES128Bit));
  const TSmartPDFEncryption& e = setup.Encryption();
  const std::string u = C.ShortU ? e.U.substr(0, 16) : e.U;
  const std::string encrypt = "<< /Filter /Standard /V 4 /R 4 /Length 128 " + C.Filters + " /O <" + crypto::ToHex(e.O) +
                              "> /U <" + crypto::ToHex(u) + "> /P " + std::to_string(e.P) + " >>";
  // The handler that reads this dictionary encrypts each object the way a reader will decrypt it.
  TPDFStructure table;
  TStandardSecurity crypt;
  crypt.Load(ToDictionary(table.Decode(encrypt)), 9, kFileID);
  EXPECT_TRUE(crypt.SetPassword(u"own"));

  const std::string content = "BT /F1 18 Tf 20 40 Td (Secret page) Tj ET";
  TPDFStream* attached = table.NewStreamWithDict("", ToDictionary(table.Decode("<< /Type /EmbeddedFile >>")));
  attached->SetTo("attached text", true);
  std::map<int, std::string> bodies = {
      {1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [ (a.txt) 6 0 R ] >> >> >>"},
      {2, "<< /Type /Pages /Kids [ 4 0 R ] /Count 1 >>"},
      {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {4,
       "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 80 ] /Resources << /Font << /F1 3 0 R >> >> "
       "/Contents 5 0 R >>"},
      {5, "<< /Length " + std::to_string(content.size()) + " " + C.Content + " >>\nstream\n" + content + "\nendstream"},
      {6, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 7 0 R >> >>"},
      {7, attached->Output()},
      {8, "<< /Title (Hidden Title) >>"},
  };
  TPdfFixture f;
  f.Junk = C.Junk;
  f.Version = "1.6";
  for (auto& [num, body] : bodies) {
    TPDFObject* obj = DecodePDFObjBody(table, body);
    crypt.EncryptObject(obj, num, 0);
    f.Objects.push_back({num, obj->Output()});
  }
  f.Objects.push_back({9, encrypt});
  f.TrailerExtra =
      "/Info 8 0 R /Encrypt 9 0 R /ID [ <" + crypto::ToHex(kFileID) + "> <" + crypto::ToHex(kFileID) + "> ]";
  return f.Build();
}

std::string AttachmentOf(const std::string& Pdf, const std::string& Password) {
  return RunCommand("qpdf --password=" + Quote(Password) + " --show-attachment=a.txt " + Quote(Pdf)).out;
}

}  // namespace

TEST(EncryptedInputs, DecryptedLikeQpdfDecryptsThem) {
  const std::string stdcf = "/CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >>";
  const TCase cases[] = {
      {"one-standard-filter", stdcf + " /StmF /StdCF /StrF /StdCF", "", "user"},
      {"strings-identity", stdcf + " /StmF /StdCF /StrF /Identity", "", "user"},
      {"streams-identity", stdcf + " /StmF /Identity /StrF /StdCF", "", "user"},
      {"named-filters-differ",
       "/CF << /ForStreams << /CFM /AESV2 /Length 16 >> /ForStrings << /CFM /AESV2 /Length 16 >> >> /StmF /ForStreams "
       "/StrF /ForStrings",
       "", "user"},
      {"attachments-own-filter",
       "/CF << /StdCF << /CFM /AESV2 /Length 16 >> /EmbF << /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF "
       "/StdCF /EFF /EmbF",
       "", "user"},
      {"stream-names-identity", stdcf + " /StmF /StdCF /StrF /StdCF",
       "/Filter [ /Crypt ] /DecodeParms [ << /Name /Identity >> ]", "user"},
      {"short-U-owner-password", stdcf + " /StmF /StdCF /StrF /StdCF", "", "own", true},
      {"junk-before-header-owner-only", stdcf + " /StmF /StdCF /StrF /StdCF", "", "", false, "GARBAGE BEFORE\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path dir = ScratchDir("merge_encrypted_inputs", c.Name);
    const std::string input = SaveFile(dir / "input.pdf", EncryptedInput(c));
    const std::string reference = (dir / "qpdf.pdf").string();
    ASSERT_NE(RunCommand("qpdf --decrypt --password=" + Quote(c.Password) + " " + Quote(input) + " " +
                         Quote(reference) + " >/dev/null 2>&1")
                  .status,
              2);
    // The fixture holds what it should, as qpdf reads it.
    ASSERT_NE(OraclePageText(reference, 1).find("Secret page"), std::string::npos);
    ASSERT_EQ(AttachmentOf(reference, ""), "attached text");

    const std::string out = (dir / "ours.pdf").string();
    TMergeContext ctx;
    ASSERT_EQ(DecryptFile(input, out, c.Password, ctx), 1) << ctx.Cause.Reason;
    EXPECT_EQ(QpdfCheckStatus(out), 0);
    EXPECT_EQ(OraclePageText(out, 1), OraclePageText(reference, 1));
    EXPECT_TRUE(OraclePageRender(out, 1) == OraclePageRender(reference, 1));
    EXPECT_EQ(AttachmentOf(out, ""), "attached text");
    EXPECT_EQ(PdfInfoField(RunCommand("pdfinfo " + Quote(out)).out, "Title"), "Hidden Title");
  }
}
