// DecryptFile against files protected by qpdf, checked with qpdf and poppler; then the decrypted
// copy merged with a plain file.
#include "merge/FileDecrypt.h"
#include "merge/FileMerge.h"

#include "EncryptionFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

using namespace tovel;

namespace {

using namespace tovel::testsupport;
namespace fs = std::filesystem;

// One folder shared by the tests below that are not parameterised, and by PlainFile; fresh=false
// is passed on every call to it.
fs::path Dir() { return ScratchDir("security", "decrypt", /*fresh=*/false); }

fs::path PlainFile() {
  // Built on the first call only: the static is initialised once per process, so later calls
  // return the same path without writing the file again.
  static const fs::path Path = [] {
    auto P = Dir() / "plain.pdf";
    WriteFile(P, MakePlainPdf());
    return P;
  }();
  return Path;
}

// qpdf's verdict on a file that must now be plain and sound.
void ExpectPlainAndSound(const fs::path& File) {
  // stderr is folded into the output so a failed expectation prints qpdf's messages; qpdf must say
  // both that the file is not encrypted and that it has no errors.
  TRunResult R = RunCommand("qpdf --check " + Quote(File) + " 2>&1");
  EXPECT_EQ(R.status, 0) << R.out;
  EXPECT_NE(R.out.find("File is not encrypted"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("No syntax or stream encoding errors"), std::string::npos) << R.out;
  R = RunCommand("pdftotext " + Quote(File) + " - 2>&1");
  EXPECT_EQ(R.status, 0) << R.out;
  EXPECT_NE(R.out.find("Hello Tovel"), std::string::npos) << R.out;
  // The info strings must read back as this text, not just the page text.
  R = RunCommand("pdfinfo " + Quote(File) + " 2>&1");
  EXPECT_EQ(R.status, 0) << R.out;
  EXPECT_NE(R.out.find("Tovel test Hello Tovel"), std::string::npos) << R.out;
}

// One protection setup. An empty User means the file has only an owner password, so "u" below
// decrypts with the empty password.
struct TCase {
  const char* Name;
  const char* Strength;  // qpdf --encrypt arguments after the passwords
  const char* User;
  const char* Owner;
  const char* Extra;  // qpdf options before --encrypt
};

class DecryptQpdfFiles : public ::testing::TestWithParam<TCase> {};

TEST_P(DecryptQpdfFiles, UserAndOwnerPasswordsDecryptWrongOneLeavesNothing) {
  const TCase& C = GetParam();
  // Each case in a folder of its own: ctest may run the cases side by side.
  const fs::path CaseDir = ScratchDir("security", std::string("decrypt/") + C.Name, /*fresh=*/false);
  const fs::path Enc = CaseDir / "encrypted.pdf";
  ASSERT_TRUE(QpdfEncrypt(PlainFile(), Enc, C.User, C.Owner, C.Strength, C.Extra));

  // *Which == 'o' is 1 for "o" and 0 for "u", which picks the owner or the user password.
  const std::string Passwords[] = {C.User, C.Owner};
  for (const char* Which : {"u", "o"}) {
    const std::string& Password = Passwords[*Which == 'o'];
    const fs::path Out = CaseDir / (std::string(Which) + ".pdf");
    TMergeContext Ctx;
    // Starts at -1 so that a decryption that never reports progress fails the check for 100.
    int32_t Last = -1;
    Ctx.OnProgress = [&](int32_t P) { Last = P; };
    ASSERT_EQ(DecryptFile(Enc.string(), Out.string(), Password, Ctx), 1) << C.Name << " code " << Ctx.LastErrorCode;
    EXPECT_EQ(Ctx.LastErrorCode, 0);
    EXPECT_EQ(Last, 100);
    ExpectPlainAndSound(Out);
    // Every group and other permission bit (mask 077) must be clear, whatever the umask.
    struct stat St {};
    ASSERT_EQ(::stat(Out.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 077, 0u) << "a decrypted copy is private to its owner";
    // The first nine bytes must be exactly this header, newline included.
    EXPECT_EQ(ReadFile(Out).substr(0, 9), "%PDF-1.4\n");
  }

  // The decrypted copy merges with a plain file.
  const fs::path Merged = CaseDir / "merged.pdf";
  TMergeContext MergeCtx;
  // The user-password copy written by the loop above, so the loop must run first.
  const fs::path Copy = CaseDir / "u.pdf";
  EXPECT_EQ(MergeFileList({Copy.string(), PlainFile().string()}, Merged.string(), MergeCtx), 2)
      << MergeCtx.LastErrorCode;
  TRunResult R = RunCommand("pdfinfo " + Quote(Merged) + " 2>&1");
  // pdfinfo pads the value with spaces, so one or more are allowed before the count.
  EXPECT_TRUE(std::regex_search(R.out, std::regex("Pages: +2\n"))) << R.out;

  // A wrong password: 404, and the output that was there before is gone too.
  const fs::path Out = CaseDir / "wrong.pdf";
  // A file already in place, so the check below proves that a failed decryption removes it.
  WriteFile(Out, "old");
  TMergeContext Ctx;
  EXPECT_EQ(DecryptFile(Enc.string(), Out.string(), "wrong password", Ctx), 0);
  EXPECT_EQ(Ctx.LastErrorCode, 404);
  EXPECT_FALSE(fs::exists(Out));
  // No file whose name holds ".tovel-" may remain in the case folder after the refusal.
  for (const auto& Entry : fs::directory_iterator(CaseDir))
    EXPECT_EQ(Entry.path().filename().string().find(".tovel-"), std::string::npos)
        << "temporary file left: " << Entry.path();
}

// The case Name becomes the test name, so it may only hold letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Protected, DecryptQpdfFiles,
    ::testing::Values(TCase{"rc4_40", "40", "user", "owner", ""}, TCase{"rc4_40_owner_only", "40", "", "owner", ""},
                      TCase{"rc4_128", "128 --use-aes=n", "user", "owner", ""},
                      TCase{"rc4_128_same", "128 --use-aes=n", "same", "same", ""},
                      TCase{"aes_128", "128 --use-aes=y", "user", "owner", ""},
                      TCase{"aes_128_owner_only", "128 --use-aes=y", "", "owner", ""},
                      TCase{"aes_128_objstm", "128 --use-aes=y", "user", "owner", "--object-streams=generate"},
                      TCase{"aes_128_cleartext_meta", "128 --use-aes=y --cleartext-metadata", "user", "owner", ""},
                      TCase{"aes_256", "256", "user", "owner", ""}, TCase{"aes_256_owner_only", "256", "", "owner", ""},
                      TCase{"aes_256_objstm", "256", "user", "owner", "--object-streams=generate"},
                      TCase{"aes_256_r5", "256 --force-R5", "user", "owner", ""},
                      TCase{"rc4_128_objstm_noassemble", "128 --use-aes=n --assemble=n", "user", "owner",
                            "--object-streams=generate"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Expected codes: 405 for a file with no password protection or a foreign handler, 409 for bytes
// that are not a PDF, and 401 for a missing file.
TEST(DecryptFile, RefusalsLeaveNoOutput) {
  const fs::path Out = Dir() / "refused.pdf";
  struct Case {
    fs::path Input;
    int32_t Code;
  };
  const fs::path Garbage = Dir() / "garbage.pdf";
  WriteFile(Garbage, "this is not a PDF file at all");
  const fs::path Foreign = Dir() / "foreign.pdf";
  {
    // An encryption dictionary of another handler: not ours to open, and no password prompt.
    std::string Pdf = ReadFile(PlainFile());
    // The last "/Root 1 0 R" is taken to sit in the trailer, so the /Encrypt entry lands in the
    // trailer dictionary.
    const std::size_t T = Pdf.rfind("/Root 1 0 R");
    Pdf.insert(T, "/Encrypt << /Filter /Adobe.PubSec /V 4 /R 4 >> ");
    WriteFile(Foreign, Pdf);
  }
  const Case Cases[] = {
      {PlainFile(), 405},
      {Foreign, 405},
      {Garbage, 409},
      {Dir() / "does-not-exist.pdf", 401},
  };
  for (const Case& C : Cases) {
    // Rewritten before each case, so every case on its own must delete the output.
    WriteFile(Out, "previous output");
    TMergeContext Ctx;
    EXPECT_EQ(DecryptFile(C.Input.string(), Out.string(), "", Ctx), 0) << C.Input;
    EXPECT_EQ(Ctx.LastErrorCode, C.Code) << C.Input;
    EXPECT_FALSE(fs::exists(Out)) << C.Input;
  }
}

TEST(DecryptFile, OutputThatCannotBeReplacedIsLeftAlone) {
  const fs::path Enc = Dir() / "for402.pdf";
  ASSERT_TRUE(QpdfEncrypt(PlainFile(), Enc, "u", "o", "128 --use-aes=y"));
  const std::string Before = ReadFile(Enc);
  // One context serves both calls; LastErrorCode is checked after each one.
  TMergeContext Ctx;
  // The input itself as output.
  EXPECT_EQ(DecryptFile(Enc.string(), Enc.string(), "u", Ctx), 0);
  EXPECT_EQ(Ctx.LastErrorCode, 402);
  EXPECT_EQ(ReadFile(Enc), Before);
  // A folder.
  const fs::path Folder = Dir() / "a-folder.pdf";
  fs::create_directories(Folder);
  EXPECT_EQ(DecryptFile(Enc.string(), Folder.string(), "u", Ctx), 0);
  EXPECT_EQ(Ctx.LastErrorCode, 402);
  EXPECT_TRUE(fs::is_directory(Folder));
}

TEST(DecryptFile, HugeObjectNumberDoesNotBlowUpTheOutput) {
  // An incremental update whose only entry frees object 8,000,000: the copy must not be written
  // as millions of "null" objects.
  const fs::path Enc = Dir() / "huge-number-base.pdf";
  ASSERT_TRUE(QpdfEncrypt(PlainFile(), Enc, "u", "o", "128 --use-aes=y"));
  std::string Pdf = ReadFile(Enc);
  // T and S locate the last trailer and the last startxref; the number after the 9-character
  // "startxref" keyword is the old table's offset.
  const std::size_t T = Pdf.rfind("trailer"), S = Pdf.rfind("startxref");
  ASSERT_NE(T, std::string::npos);
  const std::string OldXRef = std::to_string(std::stol(Pdf.substr(S + 9)));
  // The copied trailer claims /Size 8000001, which covers objects 0..8000000, and chains to the
  // old table through /Prev, so every real object still resolves there.
  std::string Trailer =
      std::regex_replace(Pdf.substr(T, S - T), std::regex("/Size [0-9]+"), "/Size 8000001 /Prev " + OldXRef);
  // Written by hand: the update holds no object, only the free entry (TPdfFixture's updates list
  // the objects they write).
  const std::size_t NewXRef = Pdf.size();
  // Subsection "8000000 1" holds one entry: object 8,000,000 free, generation 1.
  Pdf += "xref\n8000000 1\n0000000000 00001 f \n" + Trailer + "startxref\n" + std::to_string(NewXRef) + "\n%%EOF\n";
  const fs::path Huge = Dir() / "huge-number.pdf";
  WriteFile(Huge, Pdf);
  const fs::path Out = Dir() / "huge-number-out.pdf";
  TMergeContext Ctx;
  ASSERT_EQ(DecryptFile(Huge.string(), Out.string(), "u", Ctx), 1) << Ctx.LastErrorCode;
  // Writing millions of null objects would go far past this bound.
  EXPECT_LT(fs::file_size(Out), 100000u);
  ExpectPlainAndSound(Out);
}

// Every file gets an empty user password and "owner" as owner password, so "" opens as user,
// "owner" opens as owner, and "bad" is refused.
TEST(QueryFileProtection, AssemblyRightsFollowPasswordAndPermissions) {
  struct Case {
    const char* Name;
    const char* Strength;
    const char* Password;
    bool Accepted, Owner, Assembly;
  };
  const Case Cases[] = {
      {"q_noassemble", "128 --use-aes=y --assemble=n", "", true, false, false},
      {"q_noassemble", "128 --use-aes=y --assemble=n", "owner", true, true, true},
      {"q_noassemble", "128 --use-aes=y --assemble=n", "bad", false, false, false},
      {"q_r2_nomodify", "40 --modify=n", "", true, false, false},
      {"q_r2_nomodify", "40 --modify=n", "owner", true, true, true},
      {"q_r6_noassemble", "256 --assemble=n", "", true, false, false},
      {"q_open", "128 --use-aes=y", "", true, false, true},
  };
  for (const Case& C : Cases) {
    const fs::path Enc = Dir() / (std::string(C.Name) + ".pdf");
    // Rows that share a Name encrypt the same path again with the same settings.
    ASSERT_TRUE(QpdfEncrypt(PlainFile(), Enc, "", "owner", C.Strength));
    const TFileProtection P = QueryFileProtection(Enc.string(), C.Password);
    // The file is opened and found encrypted even when the password is refused.
    EXPECT_TRUE(P.Opened);
    EXPECT_EQ(P.State, spEncrypted);
    EXPECT_EQ(P.PasswordAccepted, C.Accepted) << C.Name << " " << C.Password;
    EXPECT_EQ(P.AsOwner, C.Owner) << C.Name << " " << C.Password;
    EXPECT_EQ(P.AssemblyAllowed, C.Assembly) << C.Name << " " << C.Password;
  }
  // A file with no protection counts as spDecrypted and grants everything with the empty password.
  const TFileProtection Plain = QueryFileProtection(PlainFile().string(), "");
  EXPECT_TRUE(Plain.Opened && Plain.PasswordAccepted && Plain.AssemblyAllowed);
  EXPECT_EQ(Plain.State, spDecrypted);
}

}  // namespace
