// The standard security handler over the object model: reading qpdf-made files, writing files
// qpdf must open, and refusing hostile encryption dictionaries.
#include "security/Crypto.h"
#include "security/EncryptionDictionary.h"
#include "security/Permissions.h"
#include "security/SmartPDFInfo.h"
#include "security/StandardSecurity.h"

#include "objects/PDFParser.h"

#include "EncryptionFixtures.h"
#include "PdfFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace tovel;

namespace {

using namespace tovel::testsupport;

// The numbered objects of a file without object streams, parsed into one table; enough to feed
// the handler without the direct-access reader.
struct TParsedFile {
  // Owns every parsed object. Objects and Trailer point into it, so it must outlive them.
  TPDFStructure Table;
  std::map<int, TPDFObject*> Objects;
  TPDFDictionary* Trailer = nullptr;

  // Scans for "N 0 obj" headers, so only generation-0 objects are found. Each body runs up to the
  // next "endobj" and is keyed by its object number.
  explicit TParsedFile(const std::string& Pdf) {
    static const std::regex Header("(\\d+) 0 obj");
    for (auto It = std::sregex_iterator(Pdf.begin(), Pdf.end(), Header); It != std::sregex_iterator(); ++It) {
      // The body starts right after the matched header text.
      const auto BodyStart = static_cast<std::size_t>(It->position() + It->length());
      // If no "endobj" follows, End is npos, and substr then clamps the body to the end of the
      // text.
      const std::size_t End = Pdf.find("endobj", BodyStart);
      Objects[std::stoi((*It)[1])] = DecodePDFObjBody(Table, std::string_view(Pdf).substr(BodyStart, End - BodyStart),
                                                      [this](const TPDFIndRef& R) { return Get(R.ObjNum()); });
    }
    // The last "trailer" keyword is used. Skipping its 7 characters leaves the dictionary that
    // follows for Table.Decode.
    const std::size_t T = Pdf.rfind("trailer");
    if (T != std::string::npos) Trailer = ToDictionary(Table.Decode(std::string_view(Pdf).substr(T + 7)));
  }
  // Returns nullptr for numbers that were not parsed, which is also what the lookup gives for
  // dangling references.
  TPDFObject* Get(int N) const {
    auto It = Objects.find(N);
    return It == Objects.end() ? nullptr : It->second;
  }
  TPDFRefLookup Lookup() const {
    return [this](const TPDFIndRef& R) { return Get(R.ObjNum()); };
  }
};

// The plain file is written once per process. Later calls return the cached path without rewriting
// it.
std::filesystem::path PlainFile() {
  static const auto Path = [] {
    auto P = ScratchDir("security", "handler", /*fresh=*/false) / "plain.pdf";
    WriteFile(P, MakePlainPdf());
    return P;
  }();
  return Path;
}

// One qpdf encryption setup. AssemblyForUser says whether the user password alone should allow
// assembly, which is false where qpdf is told --modify=n or --assemble=n.
struct TReadCase {
  const char* Name;
  const char* Strength;
  const char* User;
  const char* Owner;
  bool AssemblyForUser;
  const char* Extra = "";  // qpdf options before --encrypt
};

class HandlerReadsQpdf : public ::testing::TestWithParam<TReadCase> {};

// What a reader sees of the test file once its objects are decrypted: the page's text, the title
// and the metadata packet, reached from the trailer as any reader would (qpdf renumbers objects).
struct TSeen {
  std::string Content, Title, Metadata;
};

// Walks trailer /Root, then /Pages, the first /Kids entry and its /Contents. It also reads /Info
// /Title and /Root /Metadata. Deref only follows references, so a direct object where a reference
// is expected yields nothing. Any missing link leaves that field empty instead of failing.
TSeen Look(const TParsedFile& F) {
  TSeen Seen;
  auto Deref = [&](const TPDFObject* O) -> TPDFObject* {
    const TPDFIndRef* R = ToIndRef(O);
    return R ? F.Get(R->ObjNum()) : nullptr;
  };
  const TPDFDictionary* Root = ToDictionary(Deref(F.Trailer->FindValueByKeyName("Root")));
  const TPDFDictionary* Info = ToDictionary(Deref(F.Trailer->FindValueByKeyName("Info")));
  if (!Root || !Info) return Seen;
  const TPDFDictionary* Pages = ToDictionary(Deref(Root->FindValueByKeyName("Pages")));
  const TPDFArray* Kids = Pages ? ToArray(Pages->FindValueByKeyName("Kids")) : nullptr;
  const TPDFDictionary* Page = Kids ? ToDictionary(Deref(Kids->Item(0))) : nullptr;
  if (const TPDFStream* S = Page ? ToStream(Deref(Page->FindValueByKeyName("Contents"))) : nullptr)
    Seen.Content = S->GetDecodedStream();
  if (const TPDFString* T = ToPDFString(Info->FindValueByKeyName("Title"))) Seen.Title = T->AsString();
  if (const TPDFStream* M = ToStream(Deref(Root->FindValueByKeyName("Metadata"))))
    Seen.Metadata = M->GetDecodedStream();
  return Seen;
}

TEST_P(HandlerReadsQpdf, DecryptsStringsAndStreamsWithEitherPassword) {
  const TReadCase& C = GetParam();
  const auto File = ScratchDir("security", "handler", /*fresh=*/false) / (std::string(C.Name) + ".pdf");
  ASSERT_TRUE(QpdfEncrypt(PlainFile(), File, C.User, C.Owner, C.Strength, C.Extra));
  const std::string Pdf = ReadFile(File);
  // Only the --cleartext-metadata rows leave the XMP packet readable before decryption.
  const bool CleartextMeta = std::string(C.Strength).find("cleartext") != std::string::npos;
  {
    // Before decryption nothing is readable, except metadata left in the clear.
    const TParsedFile Enc(Pdf);
    const TSeen Raw = Look(Enc);
    EXPECT_EQ(Raw.Content.find("Hello Tovel"), std::string::npos);
    EXPECT_NE(Raw.Title, "Tovel test Hello Tovel");
    EXPECT_EQ(Raw.Metadata.find("xmpmeta") != std::string::npos, CleartextMeta);
  }

  // The user types text; a Windows-1252 byte password is typed as its characters.
  auto Typed = [](const char* Bytes) {
    // Every row except the Windows-1252 one is given as UTF-8 and converted. That row's single
    // 0x80 byte is not valid UTF-8, so its typed form is spelled out directly.
    return std::string_view(Bytes) == "\x80uro" ? std::u16string(u"\u20ACuro") : Utf8ToUtf16(Bytes);
  };
  const std::u16string User = Typed(C.User), Owner = Typed(C.Owner);
  // The file is parsed again for each password because DecryptObject rewrites objects in place.
  // Decrypting the same objects a second time would garble them.
  for (const std::u16string& Password : {User, Owner}) {
    const TParsedFile Enc(Pdf);
    ASSERT_NE(Enc.Trailer, nullptr);
    TSmartPDFInfo Info(Enc.Trailer, Enc.Lookup(), Password);
    ASSERT_EQ(Info.Encrypted(), spEncrypted);
    ASSERT_TRUE(Info.Crypt().CanDecrypt());
    EXPECT_TRUE(Info.CheckPassword(Password));
    EXPECT_FALSE(Info.CheckPassword(u"not it"));
    // In the owner-only rows the user password is empty, so the empty password must be accepted as
    // user and not as owner.
    EXPECT_EQ(Info.Crypt().AcceptedAsOwner(), Password == Owner);
    EXPECT_EQ(Info.Crypt().AssemblyAllowed(), Password == Owner || C.AssemblyForUser);

    // The encryption dictionary's own object is never touched.
    const TPDFIndRef* EncRef = ToIndRef(Enc.Trailer->FindValueByKeyName("Encrypt"));
    ASSERT_NE(EncRef, nullptr);
    // Captures the encryption dictionary's text before every object, including that one, is passed
    // to DecryptObject, and compares it again afterwards.
    const std::string DictText = Enc.Get(EncRef->ObjNum())->Output();
    // Every object is decrypted with its own number and generation 0, the only generation
    // TParsedFile reads.
    for (const auto& [N, Obj] : Enc.Objects) Info.DecryptObject(Obj, N, 0);
    EXPECT_EQ(Enc.Get(EncRef->ObjNum())->Output(), DictText);

    const TSeen Seen = Look(Enc);
    EXPECT_NE(Seen.Content.find("Hello Tovel"), std::string::npos) << C.Name;
    EXPECT_EQ(Seen.Title, "Tovel test Hello Tovel") << C.Name;
    EXPECT_NE(Seen.Metadata.find("xmpmeta"), std::string::npos) << C.Name;
  }

  // A wrong password opens nothing and decrypts nothing.
  const TParsedFile Enc(Pdf);
  TSmartPDFInfo Wrong(Enc.Trailer, Enc.Lookup(), u"wrong");
  EXPECT_FALSE(Wrong.Crypt().CanDecrypt());
  for (const auto& [N, Obj] : Enc.Objects) Wrong.DecryptObject(Obj, N, 0);
  EXPECT_EQ(Look(Enc).Content.find("Hello Tovel"), std::string::npos);
  // A wrong password still gets the same answer that SecurityInfoAnswers gets for its readable
  // encrypted file. It differs from the unencrypted 0 and the refused 9.
  EXPECT_EQ(Wrong.SecurityInfo(0), 1);
}

// Each row is named after its Name field. Extra carries --password-mode=bytes for the rows whose
// passwords qpdf must hash as raw bytes instead of transcoding them.
INSTANTIATE_TEST_SUITE_P(
    Strengths, HandlerReadsQpdf,
    ::testing::Values(
        TReadCase{"rc4_40", "40", "user", "owner", true}, TReadCase{"rc4_40_owner_only", "40", "", "owner", true},
        TReadCase{"rc4_40_no_modify", "40 --modify=n", "", "owner", false},
        TReadCase{"rc4_128", "128 --use-aes=n", "user", "owner", true},
        TReadCase{"aes_128", "128 --use-aes=y", "user", "owner", true},
        TReadCase{"aes_128_no_assembly", "128 --use-aes=y --assemble=n", "", "owner", false},
        TReadCase{"aes_128_cleartext_meta", "128 --use-aes=y --cleartext-metadata", "user", "owner", true},
        TReadCase{"rc4_128_v4", "128 --use-aes=n --force-V4", "user", "owner", true},
        TReadCase{"aes_256_r6", "256", "user", "owner", true},
        TReadCase{"aes_256_r6_owner_only", "256", "", "owner", true},
        TReadCase{"aes_256_r6_cleartext_meta", "256 --cleartext-metadata", "user", "owner", true},
        TReadCase{"aes_256_r5", "256 --force-R5", "user", "owner", true},
        TReadCase{"aes_256_unicode", "256", "p\xC3\xA4ss",
                  "\xE2\x82\xAC"
                  "uro",
                  true},
        TReadCase{"rc4_128_latin", "128 --use-aes=n", "p\xC3\xA4ss", "own", true},
        // qpdf stores "€" as PDFDocEncoding A0 (our second byte form) ...
        TReadCase{"rc4_128_pdfdoc_euro", "128 --use-aes=n",
                  "\xE2\x82\xAC"
                  "uro",
                  "own", true},
        // ... a Windows producer as 80 (the first) ...
        TReadCase{"rc4_128_cp1252_euro", "128 --use-aes=n", "\x80uro", "own", true, "--password-mode=bytes"},
        // ... and some producers hash the UTF-8 bytes (the third).
        TReadCase{"aes_128_utf8_bytes", "128 --use-aes=y",
                  "\xE2\x82\xAC"
                  "uro",
                  "own", true, "--password-mode=bytes"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Writes the plain test file encrypted by our handler, object by object, with a fresh classic
// cross-reference table and the trailer the handler left (it names the encryption dictionary).
std::string EncryptWithHandler(const std::u16string& Owner, const std::u16string& User,
                               const security::TPermissions& Permissions, TSmartPDFEncryptionStrength Strength) {
  // Starts from the plain file's objects and trailer.
  TParsedFile Plain(ReadFile(PlainFile()));
  // The map is ordered by object number, so rbegin is the highest number. One past it is unused
  // and receives the encryption dictionary. With the seven plain objects this is 8.
  const int EncryptNum = static_cast<int>(Plain.Objects.rbegin()->first) + 1;
  // Constructed without a password, as for an unencrypted source file.
  TSmartPDFInfo Info(Plain.Trailer, Plain.Lookup());
  // Besides building the dictionary, Encrypt leaves the trailer naming it, and that trailer is
  // what gets written at the end.
  TPDFDictionary* Dict = Info.Encrypt(Plain.Table, Plain.Trailer, Owner, User, EncryptNum, Permissions, Strength);
  // An empty result tells the callers that encryption was refused. They assert on it before
  // writing the file.
  if (!Dict) return {};
  // Added to the table so the loop below writes the dictionary as object EncryptNum.
  Plain.Objects[EncryptNum] = Dict;
  TPdfFixture Fixture;
  Fixture.Version = "1.7";
  for (auto& [N, Obj] : Plain.Objects) {
    // Each object is encrypted with its own number and generation 0 before it is serialized,
    // because the per-object key depends on both.
    Info.CryptObject(Obj, N, 0);
    Fixture.Objects.push_back({N, Obj->Output()});
  }
  Fixture.Trailer = Plain.Trailer->Output();
  return Fixture.Build();
}

// QpdfMethod is empty for the RC4 rows because qpdf names no stream method for them.
struct TWriteCase {
  const char* Name;
  TSmartPDFEncryptionStrength Strength;
  const char* QpdfR;       // "R = n" as qpdf shows it
  const char* QpdfMethod;  // stream encryption method qpdf reports (V 4 and 5 only)
};

class HandlerWritesForQpdf : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(HandlerWritesForQpdf, QpdfOpensWithBothPasswordsAndSeesTheText) {
  const TWriteCase& C = GetParam();
  security::TPermissions Permissions = security::TPermissions::All();
  // Starts from every permission and removes only copying. qpdf must then report the P value
  // asserted below.
  Permissions.Copy = false;  // copying not allowed
  const auto File = ScratchDir("security", "handler", /*fresh=*/false) / (std::string("ours_") + C.Name + ".pdf");
  const std::string Pdf = EncryptWithHandler(u"own\u00E9r", u"us\u00E9r", Permissions, C.Strength);
  ASSERT_FALSE(Pdf.empty());
  WriteFile(File, Pdf);

  TRunResult R;
  // qpdf takes the password bytes as given; ours are Windows-1252 below revision 5, UTF-8 above.
  const bool Utf8 = C.Strength == ssAES256Bit || C.Strength == ssAES256BitAcroX;
  const std::string User = Utf8 ? "us\xC3\xA9r" : "us\xE9r";
  const std::string Owner = Utf8 ? "own\xC3\xA9r" : "own\xE9r";
  // Only the byte-password strengths need --password-mode=bytes, so that qpdf hashes the E9 byte
  // as given.
  const std::string Enc = Utf8 ? "" : " --password-mode=bytes";
  // Checked with the user password, so qpdf decrypts and checks every stream.
  R = RunCommand("qpdf --check" + Enc + " --password='" + User + "' " + Quote(File) + " 2>&1");
  EXPECT_EQ(R.status, 0) << R.out;
  EXPECT_NE(R.out.find("No syntax or stream encoding errors"), std::string::npos) << R.out;
  R = RunCommand("qpdf --show-encryption" + Enc + " --password='" + Owner + "' " + Quote(File) + " 2>&1");
  // Expects both 256-bit strengths to be written as revision 6, as the instantiation rows show.
  EXPECT_NE(R.out.find(std::string("R = ") + C.QpdfR), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("P = -20"), std::string::npos) << R.out;
  EXPECT_NE(R.out.find("Supplied password is owner password"), std::string::npos) << R.out;
  if (*C.QpdfMethod) {  // qpdf names the method only for crypt-filter revisions
    EXPECT_NE(R.out.find(std::string("stream encryption method: ") + C.QpdfMethod), std::string::npos) << R.out;
  }
  R = RunCommand("qpdf --show-encryption" + Enc + " --password='" + User + "' " + Quote(File) + " 2>&1");
  EXPECT_NE(R.out.find("Supplied password is user password"), std::string::npos) << R.out;
  // Any password other than the two set must be refused.
  R = RunCommand("qpdf --show-encryption --password=nope " + Quote(File) + " 2>&1");
  EXPECT_NE(R.out.find("Incorrect password supplied"), std::string::npos) << R.out;

  // poppler reads the text and the title through the user password.
  R = RunCommand("pdftotext -upw '" + User + "' " + Quote(File) + " - 2>&1");
  EXPECT_EQ(R.status, 0) << R.out;
  EXPECT_NE(R.out.find("Hello Tovel"), std::string::npos) << R.out;
  R = RunCommand("pdfinfo -upw '" + User + "' " + Quote(File) + " 2>&1");
  EXPECT_EQ(R.status, 0) << R.out;
  EXPECT_NE(R.out.find("Tovel test Hello Tovel"), std::string::npos) << R.out;

  // And our own reading side opens what we wrote.
  TParsedFile Back(Pdf);
  TSmartPDFInfo Info(Back.Trailer, Back.Lookup(), u"us\u00E9r");
  ASSERT_TRUE(Info.Crypt().CanDecrypt());
  EXPECT_TRUE(Info.Crypt().AcceptedAsUser());
  // Object 4 is the page content stream, the fourth object of MakePlainPdf, and it was encrypted
  // as object 4 with generation 0.
  Info.DecryptObject(Back.Get(4), 4, 0);
  EXPECT_NE(ToStream(Back.Get(4))->Data().find("Hello Tovel"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Strengths, HandlerWritesForQpdf,
                         ::testing::Values(TWriteCase{"rc4_40", ssStd, "2", ""},
                                           TWriteCase{"rc4_128", ss128Bit, "3", ""},
                                           TWriteCase{"aes_128", ssAES128Bit, "4", "AESv2"},
                                           TWriteCase{"aes_256_written_as_r6", ssAES256Bit, "6", "AESv3"},
                                           TWriteCase{"aes_256_r6", ssAES256BitAcroX, "6", "AESv3"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(HandlerWrites, EmptyPasswordsOpenWithoutPrompt) {
  // Empty owner and user passwords with 40-bit RC4: any viewer opens the file without a password.
  const auto File = ScratchDir("security", "handler", /*fresh=*/false) / "ours_empty.pdf";
  // With both passwords empty, pdftotext below gets no password argument at all.
  WriteFile(File, EncryptWithHandler(u"", u"", security::TPermissions::All(), ssStd));
  TRunResult R = RunCommand("pdftotext " + Quote(File) + " - 2>&1");
  EXPECT_EQ(R.status, 0) << R.out;
  EXPECT_NE(R.out.find("Hello Tovel"), std::string::npos);
}

// Only the user password "secret" is given and the owner password is empty. qpdf must report
// "secret" as the owner password and must refuse the empty password.
TEST(HandlerWrites, OwnerlessAes256DoesNotGrantOwnerRightsToEmptyPassword) {
  const auto File = ScratchDir("security", "handler", /*fresh=*/false) / "ours_ownerless.pdf";
  WriteFile(File, EncryptWithHandler(u"", u"secret", security::TPermissions::All(), ssAES256BitAcroX));
  TRunResult R = RunCommand("qpdf --show-encryption --password=secret " + Quote(File) + " 2>&1");
  EXPECT_EQ(R.status, 0) << R.out;
  EXPECT_NE(R.out.find("Supplied password is owner password"), std::string::npos) << R.out;
  R = RunCommand("qpdf --show-encryption " + Quote(File) + " 2>&1");
  EXPECT_NE(R.out.find("Incorrect password supplied"), std::string::npos) << R.out;
}

// Key order in the built dictionary, per strength. A fresh handler is used for each strength, and
// each list ends with /P.
TEST(HandlerWrites, DictionaryKeyOrderPerStrength) {
  TPDFStructure Table;
  auto Text = [&](TSmartPDFEncryptionStrength S) {
    TStandardSecurity H;
    EXPECT_TRUE(H.SetupEncryption(u"o", u"u", security::TPermissions::All(), S));
    std::string Keys;
    for (const TPDFEntry& E : H.BuildDictionary(Table)->Entries()) Keys += "/" + E.Key->Value();
    return Keys;
  };
  EXPECT_EQ(Text(ssStd), "/Filter/V/R/O/U/P");
  EXPECT_EQ(Text(ss128Bit), "/Filter/V/R/Length/O/U/P");
  EXPECT_EQ(Text(ssAES128Bit), "/Filter/V/R/Length/StrF/StmF/CF/O/U/P");
  EXPECT_EQ(Text(ssAES256Bit), "/Filter/V/R/Length/StrF/StmF/CF/O/U/OE/UE/Perms/P");
  EXPECT_EQ(Text(ssAES256BitAcroX), "/Filter/V/R/Length/StrF/StmF/CF/O/U/OE/UE/Perms/P");
}

TEST(HandlerWrites, AesStringsCarryFreshIvAndValidPadding) {
  // The fixed seed makes the IV draws repeatable. Each draw still advances the source, so the two
  // strings get different IVs.
  tovel::crypto::TFixedRandomSource Fixed(11);
  tovel::crypto::TScopedRandomSource Pin(Fixed);
  TStandardSecurity H;
  ASSERT_TRUE(H.SetupEncryption(u"o", u"u", security::TPermissions::All(), ssAES128Bit));
  const std::string A = H.EncryptString("same text", 5, 0);
  const std::string B = H.EncryptString("same text", 5, 0);
  // 16 IV bytes plus "same text" (9 bytes) padded to one 16-byte block gives 32.
  EXPECT_EQ(A.size(), 32u);
  EXPECT_NE(A.substr(0, 16), B.substr(0, 16));  // a new IV per string
  EXPECT_EQ(H.DecryptString(A, 5, 0), "same text");
  EXPECT_NE(H.DecryptString(A, 6, 0), "same text");       // the key depends on the object
  // 31 bytes is not a whole number of blocks, so decryption yields an empty string.
  EXPECT_EQ(H.DecryptString(A.substr(0, 31), 5, 0), "");  // truncated: empty, no crash
}

// A stream with /Type /XRef keeps its data and its /ID string through both DecryptObject and
// EncryptObject.
TEST(Handler, CrossReferenceStreamsAreLeftAlone) {
  TStandardSecurity H;
  ASSERT_TRUE(H.SetupEncryption(u"o", u"u", security::TPermissions::All(), ss128Bit));
  TPDFStructure T;
  TPDFStream* XRef = T.NewStream("raw bytes", false);
  XRef->Dictionary()->AddName("Type", "XRef");
  XRef->Dictionary()->Add("ID", T.NewString("id bytes"));
  const std::string Before = XRef->Output();
  H.DecryptObject(XRef, 9, 0);
  H.EncryptObject(XRef, 9, 0);
  EXPECT_EQ(XRef->Output(), Before);
}

TEST(Handler, UnencryptedFileAcceptsOnlyTheEmptyPassword) {
  TPDFStructure T;
  TPDFDictionary* Trailer = T.NewDictionary();
  // No /Encrypt entry and no lookup: the file counts as unencrypted.
  TSmartPDFInfo Info(Trailer, nullptr);
  EXPECT_EQ(Info.Encrypted(), spDecrypted);
  EXPECT_TRUE(Info.CheckPassword(u""));
  EXPECT_FALSE(Info.CheckPassword(u"x"));
  EXPECT_EQ(Info.SecurityInfo(0), 0);
  EXPECT_EQ(Info.SecurityInfo(10), 6);
  EXPECT_EQ(Info.SecurityInfo(99), 11);
}

TEST(Handler, SecurityInfoAnswers) {
  // Only Print, Change and Assemble are set explicitly. The answers below expect copying not to be
  // allowed.
  security::TPermissions Permissions;
  Permissions.Print = Permissions.Change = Permissions.Assemble = true;
  const auto File = ScratchDir("security", "handler", /*fresh=*/false) / "info.pdf";
  WriteFile(File, EncryptWithHandler(u"owner", u"", Permissions, ss128Bit));
  TParsedFile F(ReadFile(File));
  // No password is passed. The file's user password is empty, so this opens as the user.
  TSmartPDFInfo Info(F.Trailer, F.Lookup());  // empty password: the user password here
  EXPECT_EQ(Info.SecurityInfo(0), 1);
  EXPECT_EQ(Info.SecurityInfo(1), 2);   // the empty password is the user password
  EXPECT_EQ(Info.SecurityInfo(2), 3);   // ... and not the owner password
  EXPECT_EQ(Info.SecurityInfo(3), 10);  // low-resolution printing only (no 0x800)
  EXPECT_EQ(Info.SecurityInfo(4), 6);   // change allowed
  EXPECT_EQ(Info.SecurityInfo(5), 5);   // copy not
  EXPECT_EQ(Info.SecurityInfo(9), 6);   // assemble allowed
  EXPECT_EQ(Info.SecurityInfo(10), 8);  // 128-bit RC4
  EXPECT_EQ(Info.SecurityInfo(11), 3);
  EXPECT_EQ(Info.SecurityInfo(12), 2);
  EXPECT_EQ(Info.SecurityInfo(13), 0);
  // After switching to the owner password, the answers at 12 and 2 change and the rest of the
  // handler state stays loaded.
  ASSERT_TRUE(Info.SetPassword(u"owner"));
  EXPECT_EQ(Info.SecurityInfo(12), 3);
  EXPECT_EQ(Info.SecurityInfo(2), 2);
}

// Hostile or unsupported encryption dictionaries are refused with a reason, never a crash, and
// never look like "wrong password".
TEST(Handler, RefusesHostileDictionaries) {
  // Hex strings of 64 digits decode to 32 bytes and 96 digits to 48 bytes. Good has well-formed
  // /O, /U and /P, so each case breaks only what it names.
  const std::string O32 = "<" + std::string(64, 'a') + ">", U32 = "<" + std::string(64, 'b') + ">";
  const std::string O48 = "<" + std::string(96, 'a') + ">", E32 = "<" + std::string(64, 'c') + ">";
  const std::string Good = "/O " + O32 + " /U " + U32 + " /P -4";
  struct Case {
    std::string Dict;
    TEncryptionProblem Problem;
  };
  const Case Cases[] = {
      {"<< /Filter /Adobe.PubSec /V 4 /R 4 " + Good + " >>", TEncryptionProblem::epNotStandard},
      {"<< /V 1 /R 2 " + Good + " >>", TEncryptionProblem::epNotStandard},
      {"<< /Filter /Standard /V 3 /R 3 " + Good + " >>", TEncryptionProblem::epUnsupportedRevision},
      {"<< /Filter /Standard /V 1 /R 7 " + Good + " >>", TEncryptionProblem::epUnsupportedRevision},
      {"<< /Filter /Standard /R 2 " + Good + " >>", TEncryptionProblem::epUnsupportedRevision},
      {"<< /Filter /Standard /V (1) /R 2 " + Good + " >>", TEncryptionProblem::epUnsupportedRevision},
      {"<< /Filter /Standard /V 2 /R 3 /Length 32 " + Good + " >>", TEncryptionProblem::epBadLength},
      {"<< /Filter /Standard /V 2 /R 3 /Length 4096 " + Good + " >>", TEncryptionProblem::epBadLength},
      {"<< /Filter /Standard /V 2 /R 3 /Length /Big " + Good + " >>", TEncryptionProblem::epBadLength},
      {"<< /Filter /Standard /V 1 /R 2 /O <00> /U " + U32 + " /P -4 >>", TEncryptionProblem::epBadValue},
      {"<< /Filter /Standard /V 1 /R 2 /O " + O32 + " /U 5 /P -4 >>", TEncryptionProblem::epBadValue},
      {"<< /Filter /Standard /V 1 /R 2 /O " + O32 + " /U " + U32 + " >>", TEncryptionProblem::epBadValue},
      {"<< /Filter /Standard /V 1 /R 2 /O " + O32 + " /U " + U32 + " /P 99999999999 >>",
       TEncryptionProblem::epBadValue},
      {"<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF " + Good + " >>",
       TEncryptionProblem::epBadCryptFilter},
      {"<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF /CF << /StdCF 5 >> " + Good + " >>",
       TEncryptionProblem::epBadCryptFilter},
      {"<< /Filter /Standard /V 4 /R 4 /StmF (StdCF) /CF << /StdCF << /CFM /V2 >> >> " + Good + " >>",
       TEncryptionProblem::epBadCryptFilter},
      {"<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /CF << /StdCF << /CFM /ROT13 >> >> " + Good + " >>",
       TEncryptionProblem::epBadCryptFilter},
      {"<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >> " + Good + " >>",
       TEncryptionProblem::epBadCryptFilter},
      {"<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /CF << /StdCF << /CFM /V2 /Length 20 >> >> " + Good + " >>",
       TEncryptionProblem::epBadLength},
      {"<< /Filter /Standard /V 4 /R 4 /EncryptMetadata 0 /StmF /StdCF /CF << /StdCF << /CFM "
       "/AESV2 >> >> " +
           Good + " >>",
       TEncryptionProblem::epBadValue},
      {"<< /Filter /Standard /V 5 /R 6 /O " + O32 + " /U " + O48 + " /OE " + E32 + " /UE " + E32 +
           " /P -4 /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >> >>",
       TEncryptionProblem::epBadValue},
      {"<< /Filter /Standard /V 5 /R 6 /O " + O48 + " /U " + O48 + " /OE <00> /UE " + E32 +
           " /P -4 /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >> >>",
       TEncryptionProblem::epBadValue},
      {"<< /Filter /Standard /V 5 /R 6 /O " + O48 + " /U " + O48 + " /OE " + E32 + " /UE " + E32 +
           " /Perms <0011> /P -4 /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >> >>",
       TEncryptionProblem::epBadValue},
      {"<< /Filter /Standard /V 5 /R 6 /O " + O48 + " /U " + O48 + " /OE " + E32 + " /UE " + E32 +
           " /P -4 /StmF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> >>",
       TEncryptionProblem::epBadCryptFilter},
  };
  // Each dictionary is placed directly in the trailer, with no lookup and the empty password.
  // Refusal must show as spUnknownEncryption with its reason, and it must neither accept the empty
  // password nor answer like a wrong password.
  for (const Case& C : Cases) {
    TPDFStructure T;
    TPDFDictionary* Trailer = T.NewDictionary();
    Trailer->Add("Encrypt", T.Decode(C.Dict));
    TSmartPDFInfo Info(Trailer, nullptr, u"");
    EXPECT_EQ(Info.Encrypted(), spUnknownEncryption) << C.Dict;
    EXPECT_EQ(Info.Problem(), C.Problem) << C.Dict;
    EXPECT_FALSE(Info.CheckPassword(u"")) << C.Dict;
    EXPECT_EQ(Info.SecurityInfo(0), 9) << C.Dict;
  }
  // A reference that leads nowhere is still "encrypted", never plain.
  TPDFStructure T;
  TPDFDictionary* Trailer = T.NewDictionary();
  // Object 99 does not exist, and the lookup returns nullptr for every reference.
  Trailer->AddRef("Encrypt", 99, 0);
  TSmartPDFInfo Info(Trailer, [](const TPDFIndRef&) -> TPDFObject* { return nullptr; });
  EXPECT_EQ(Info.Encrypted(), spUnknownEncryption);
}

// The loop runs the same dictionary once with each crypt-filter /Length.
TEST(Handler, CryptFilterLengthReadTheSameWayInBitsOrBytes) {
  // The crypt filter's /Length of an RC4 filter: 128 (bits) and 16 (bytes) mean the same key.
  for (const char* Length : {"128", "16"}) {
    TPDFStructure T;
    const std::string Dict = std::string(
                                 "<< /Filter /Standard /V 4 /R 4 /StmF /StdCF /StrF /StdCF "
                                 "/CF << /StdCF << /CFM /V2 /Length ") +
                             Length + " >> >> /O <" + std::string(64, 'a') + "> /U <" + std::string(64, 'b') +
                             "> /P -4 >>";
    // ReadEncryptionDictionary fills Rec. KeyBytes is the key length in bytes, so both spellings
    // must give 16.
    TSmartPDFEncryption Rec;
    const auto R = ReadEncryptionDictionary(ToDictionary(T.Decode(Dict)), Rec);
    EXPECT_EQ(R.State, spEncrypted) << Length;
    EXPECT_EQ(Rec.KeyBytes, 16) << Length;
    EXPECT_EQ(StrengthOf(Rec), ss128Bit) << Length;
  }
}

}  // namespace

namespace {

TEST(Handler, IdentityCryptFiltersLeaveTheirDataAlone) {
  // A revision-4 dictionary whose strings use the Identity filter and whose streams use AES-128.
  TStandardSecurity Writer;
  // Both handlers get the same file ID, since the ID takes part in deriving the file key.
  Writer.SetFileID("0123456789abcdef");
  ASSERT_TRUE(Writer.SetupEncryption(u"o", u"u", security::TPermissions::All(), ssAES128Bit));
  TPDFStructure T;
  TPDFDictionary* Dict = Writer.BuildDictionary(T);
  // Overwrites the /StrF that BuildDictionary wrote, so strings use Identity while /StmF keeps the
  // AES-128 filter.
  Dict->AddName("StrF", "Identity");

  TStandardSecurity Reader;
  Reader.Load(Dict, 0, "0123456789abcdef");
  ASSERT_EQ(Reader.State(), spEncrypted);
  ASSERT_TRUE(Reader.SetPassword(u"u"));
  TPDFDictionary* Obj = T.NewDictionary();
  Obj->Add("Title", T.NewString("plain title"));
  // The stream is encrypted by the writer for object 5, and the reader decrypts it as object 5
  // below.
  TPDFStream* S = T.NewStream(Writer.EncryptStreamData("stream data", 5, 0), false);
  Obj->Add("S", S);
  // A stream naming the Identity crypt filter itself stays as stored too.
  TPDFStream* Own = T.NewStream("own plain data", false);
  Own->Dictionary()->AddName("Filter", "Crypt");
  Reader.DecryptObject(Obj, 5, 0);
  // Decrypted under a different object number, 6, yet its data must come back unchanged because
  // its own /Crypt filter passes it through.
  Reader.DecryptObject(Own, 6, 0);
  EXPECT_EQ(ToPDFString(Obj->FindValueByKeyName("Title"))->AsString(), "plain title");
  EXPECT_EQ(S->Data(), "stream data");
  EXPECT_EQ(Own->Data(), "own plain data");
}

}  // namespace
