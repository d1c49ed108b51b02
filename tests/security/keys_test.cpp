// The password and key algorithms against files encrypted by qpdf: the right passwords must give
// the very file key qpdf derives, wrong ones nothing.
#include "security/Crypto.h"
#include "security/PasswordText.h"
#include "security/Permissions.h"
#include "security/StandardKeys.h"

#include "EncryptionFixtures.h"

#include <gtest/gtest.h>

#include <regex>
#include <tuple>

namespace {

using namespace tovel::security;
using namespace tovel::testsupport;
using tovel::crypto::ToHex;

// The few encryption values read straight out of the bytes qpdf writes (qpdf writes binary strings
// in hex and never puts the encryption dictionary or the trailer inside an object stream).

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
    out += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
  return out;
}

// The hex string value of `/Key <...>` in `pdf`, decoded; empty when absent.
std::string HexEntry(const std::string& pdf, const std::string& key) {
  std::smatch m;
  if (std::regex_search(pdf, m, std::regex("/" + key + "\\s*<([0-9a-fA-F]*)>"))) return Unhex(m[1]);
  return {};
}

long IntEntry(const std::string& pdf, const std::string& key, long fallback = 0) {
  std::smatch m;
  if (std::regex_search(pdf, m, std::regex("/" + key + "\\s+(-?[0-9]+)"))) return std::stol(m[1]);
  return fallback;
}

// The file key qpdf derives for `password`, in lower-case hex ("" when qpdf cannot open it).
std::string QpdfFileKey(const std::filesystem::path& file, const std::string& password) {
  const TRunResult r = RunCommand("qpdf --show-encryption --show-encryption-key --password=" + Quote(password) + " " +
                                  Quote(file) + " 2>&1");
  std::smatch m;
  if (std::regex_search(r.out, m, std::regex("Encryption key = ([0-9a-f]+)"))) return m[1];
  return {};
}

struct QpdfCase {
  const char* name;
  const char* strength;  // qpdf --encrypt arguments after the passwords
  const char* user;
  const char* owner;
  int keyLength;  // bytes, revisions 2..4
};

class QpdfKeys : public ::testing::TestWithParam<QpdfCase> {
protected:
  static std::filesystem::path Plain() {
    static const auto path = [] {
      auto p = ScratchDir("security", "keys", /*fresh=*/false) / "plain.pdf";
      WriteFile(p, MakePlainPdf());
      return p;
    }();
    return path;
  }
};

TEST_P(QpdfKeys, RightPasswordsGiveQpdfKeyWrongOnesNothing) {
  const QpdfCase& c = GetParam();
  const auto file = ScratchDir("security", "keys", /*fresh=*/false) / (std::string(c.name) + ".pdf");
  ASSERT_TRUE(QpdfEncrypt(Plain(), file, c.user, c.owner, c.strength));
  const std::string pdf = ReadFile(file);
  const int R = static_cast<int>(IntEntry(pdf, "R"));
  const auto P = static_cast<std::int32_t>(IntEntry(pdf, "P"));
  const std::string O = HexEntry(pdf, "O"), U = HexEntry(pdf, "U");
  const std::string expected = QpdfFileKey(file, c.user);
  ASSERT_FALSE(expected.empty());

  if (R <= 4) {
    TRC4KeyInput in;
    in.R = R;
    in.KeyLength = c.keyLength;
    in.O = O;
    in.P = P;
    in.FileID = HexEntry(pdf, "ID \\[");
    in.EncryptMetadata = pdf.find("/EncryptMetadata false") == std::string::npos;
    ASSERT_EQ(in.FileID.size(), 16u);

    auto userKey = AuthenticateUserPassword(c.user, in, U);
    ASSERT_TRUE(userKey);
    EXPECT_EQ(ToHex(*userKey), expected);
    Bytes recovered;
    auto ownerKey = AuthenticateOwnerPassword(c.owner, in, U, &recovered);
    ASSERT_TRUE(ownerKey);
    EXPECT_EQ(*ownerKey, *userKey);
    EXPECT_EQ(recovered, PadPassword(c.user));
    EXPECT_FALSE(AuthenticateUserPassword("wrong", in, U));
    EXPECT_FALSE(AuthenticateOwnerPassword("wrong", in, U));
    if (std::string(c.user) != c.owner) {
      EXPECT_FALSE(AuthenticateUserPassword(c.owner, in, U));
    }

    // O and U are deterministic for these revisions: ours must be byte-identical to qpdf's
    // (U only in its first 16 bytes from revision 3 on, the rest being arbitrary padding).
    EXPECT_EQ(ToHex(ComputeOwnerValue(c.owner, c.user, R, c.keyLength)), ToHex(O));
    const std::size_t compared = R >= 3 ? 16 : 32;
    EXPECT_EQ(ToHex(ComputeUserValue(*userKey, R, in.FileID).substr(0, compared)), ToHex(U.substr(0, compared)));
  } else {
    const std::string OE = HexEntry(pdf, "OE"), UE = HexEntry(pdf, "UE");
    const std::string Perms = HexEntry(pdf, "Perms");
    auto userKey = AuthenticateUserPasswordV5(R, c.user, U, UE);
    ASSERT_TRUE(userKey);
    EXPECT_EQ(ToHex(*userKey), expected);
    auto ownerKey = AuthenticateOwnerPasswordV5(R, c.owner, O, OE, U);
    ASSERT_TRUE(ownerKey);
    EXPECT_EQ(*ownerKey, *userKey);
    EXPECT_FALSE(AuthenticateUserPasswordV5(R, "wrong", U, UE));
    EXPECT_FALSE(AuthenticateOwnerPasswordV5(R, "wrong", O, OE, U));
    auto permsP = ReadPermsValue(*userKey, Perms);
    ASSERT_TRUE(permsP);
    EXPECT_EQ(*permsP, P);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strengths, QpdfKeys,
    ::testing::Values(QpdfCase{"rc4_40", "40", "user", "owner", 5}, QpdfCase{"rc4_40_empty_user", "40", "", "owner", 5},
                      QpdfCase{"rc4_128", "128 --use-aes=n", "user", "owner", 16},
                      QpdfCase{"rc4_128_same", "128 --use-aes=n", "same", "same", 16},
                      QpdfCase{"aes_128", "128 --use-aes=y", "user", "owner", 16},
                      QpdfCase{"aes_128_cleartext_meta", "128 --use-aes=y --cleartext-metadata", "user", "owner", 16},
                      QpdfCase{"aes_128_no_assembly", "128 --use-aes=y --assemble=n", "", "owner", 16},
                      QpdfCase{"aes_256_r6", "256", "user", "owner", 32},
                      QpdfCase{"aes_256_r6_empty_user", "256", "", "owner", 32},
                      QpdfCase{"aes_256_r5", "256 --force-R5", "user", "owner", 32}),
    [](const auto& test) { return std::string(test.param.name); });

// Values we build must authenticate with our own checks (qpdf checks files we write in the
// handler tests).
TEST(AesV3Values, BuiltValuesAuthenticate) {
  tovel::crypto::TFixedRandomSource fixed(3);
  tovel::crypto::TScopedRandomSource pin(fixed);
  for (int R : {5, 6}) {
    const Bytes key = tovel::crypto::RandomBytes(32);
    Bytes U, UE, O, OE;
    ComputeUserValuesV5(R, "u\xC3\xA9", key, U, UE);
    ComputeOwnerValuesV5(R, "o", key, U, O, OE);
    EXPECT_EQ(U.size(), 48u);
    EXPECT_EQ(O.size(), 48u);
    EXPECT_EQ(UE.size(), 32u);
    EXPECT_EQ(OE.size(), 32u);
    EXPECT_EQ(AuthenticateUserPasswordV5(R, "u\xC3\xA9", U, UE), key);
    EXPECT_EQ(AuthenticateOwnerPasswordV5(R, "o", O, OE, U), key);
    EXPECT_FALSE(AuthenticateOwnerPasswordV5(R, "u\xC3\xA9", O, OE, U));
    const Bytes perms = ComputePermsValue(key, -3904, true);
    EXPECT_EQ(perms.size(), 16u);
    EXPECT_EQ(ReadPermsValue(key, perms), -3904);
    EXPECT_FALSE(ReadPermsValue(Bytes(32, 'x'), perms));
  }
  // Malformed values never authenticate and never read out of bounds.
  EXPECT_FALSE(AuthenticateUserPasswordV5(6, "", "short", Bytes(32, 'x')));
  EXPECT_FALSE(AuthenticateOwnerPasswordV5(6, "", Bytes(48, 'x'), "short", Bytes(48, 'x')));
  EXPECT_FALSE(ReadPermsValue(Bytes(32, 'x'), "short"));
}

TEST(ObjectKey, Algorithm1) {
  // Key length n + 5, at most 16; AES adds "sAlT" before hashing.
  const Bytes key5 = "\x01\x02\x03\x04\x05";
  EXPECT_EQ(ObjectKey(key5, 7, 0, false), tovel::crypto::MD5(key5 + Bytes("\x07\x00\x00\x00\x00", 5)).substr(0, 10));
  const Bytes key16(16, 'k');
  EXPECT_EQ(ObjectKey(key16, 0x123456, 2, true), tovel::crypto::MD5(key16 + Bytes("\x56\x34\x12\x02\x00", 5) + "sAlT"));
}

TEST(Permissions, EncodedValueAndCheckByte) {
  TPermissions decoded;
  const std::int32_t all = EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1);
  ASSERT_TRUE(DecodePermissions(all, decoded));
  EXPECT_EQ(decoded, TPermissions::All());
  // Each flag in its own place; only exactly 1 counts as set.
  ASSERT_TRUE(DecodePermissions(EncodePermissions(2, -1, 1, 0, 0, 0, 1, 0), decoded));
  TPermissions expected;
  expected.Change = expected.Assemble = true;
  EXPECT_EQ(decoded, expected);
  ASSERT_TRUE(DecodePermissions(EncodePermissions(0, 1, 0, 1, 0, 1, 0, 1), decoded));
  expected = {};
  expected.Copy = expected.AddNotes = expected.CopyAccess = expected.PrintFull = true;
  EXPECT_EQ(decoded, expected);
  // Hand-made values fail the check.
  for (std::int32_t raw : {0, -4, 0x0F, all | 0x100, all ^ 0x10000})
    EXPECT_FALSE(DecodePermissions(raw, decoded)) << raw;
}

TEST(Permissions, PermissionWord) {
  // The four values the merge application produces, for every strength.
  for (bool r2 : {true, false}) {
    for (const auto& [print, copy, word] :
         {std::tuple{true, true, -4}, {true, false, -20}, {false, true, -8}, {false, false, -24}}) {
      TPermissions p = TPermissions::All();
      p.Print = print;
      p.Copy = copy;
      EXPECT_EQ(PermissionWord(p, r2), word) << print << copy << r2;
    }
  }
  TPermissions firstFour;
  firstFour.Print = firstFour.Copy = firstFour.Change = firstFour.AddNotes = true;
  EXPECT_EQ(PermissionWord(firstFour, false), -4 & ~0xF00);
  EXPECT_FALSE(AllowsAssembly(-4 & ~0x400, 3));
  EXPECT_TRUE(AllowsAssembly(-4 & ~0x400, 2));
  EXPECT_FALSE(AllowsAssembly(-4 & ~0x8, 2));
}

TEST(PasswordText, CandidatesPerRevision) {
  // "é€" is E9 80 in Windows-1252, E9 A0 in PDFDocEncoding, C3 A9 E2 82 AC in UTF-8.
  const std::u16string pw = u"\u00E9\u20AC";
  EXPECT_EQ(PasswordCandidates(pw, 3), (std::vector<std::string>{"\xE9\x80", "\xE9\xA0", "\xC3\xA9\xE2\x82\xAC"}));
  EXPECT_EQ(PasswordCandidates(u"abc", 4), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(PasswordCandidates(u"", 2), (std::vector<std::string>{""}));
  // Outside Windows-1252 becomes "?".
  EXPECT_EQ(ToWindows1252(u"a\u4E2Db"), "a?b");
  // Revision 6: SASLprep mapping first (no-break space to space, soft hyphen dropped).
  EXPECT_EQ(PasswordCandidates(u"a\u00A0b\u00AD", 6), (std::vector<std::string>{"a b",
                                                                                "a\xC2\xA0"
                                                                                "b\xC2\xAD"}));
  EXPECT_EQ(PasswordCandidates(std::u16string(200, u'x'), 6)[0].size(), 127u);
  EXPECT_EQ(FromUTF8("a\xC3\xA9\xF0\x9F\x98\x80\xFF"), u"a\u00E9\U0001F600\uFFFD");
  EXPECT_EQ(ToUTF8(u"a\U0001F600\xD800"), "a\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

}  // namespace
