#include "security/StandardKeys.h"

#include "security/Crypto.h"

#include <algorithm>

namespace tovel::security {

using namespace tovel::crypto;

namespace {

constexpr char kPaddingBytes[32] = {'\x28', '\xBF', '\x4E', '\x5E', '\x4E', '\x75', '\x8A', '\x41',
                                    '\x64', '\x00', '\x4E', '\x56', '\xFF', '\xFA', '\x01', '\x08',
                                    '\x2E', '\x2E', '\x00', '\xB6', '\xD0', '\x68', '\x3E', '\x80',
                                    '\x2F', '\x0C', '\xA9', '\xFE', '\x64', '\x53', '\x69', '\x7A'};

Bytes LittleEndian32(std::uint32_t v) {
  Bytes out(4, '\0');
  for (std::size_t k = 0; k < 4; ++k) out[k] = static_cast<char>(v >> (8 * k));
  return out;
}

Bytes XorKey(ByteView key, int i) {
  Bytes out(key);
  for (auto& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ i);
  return out;
}

// Steps a..d of Algorithm 3, shared with Algorithm 7: the RC4 key made from an owner password.
Bytes OwnerRC4Key(ByteView ownerPassword, int R, int keyLength) {
  Bytes digest = MD5(PadPassword(ownerPassword));
  if (R >= 3)
    for (int k = 0; k < 50; ++k) digest = MD5(digest);
  return digest.substr(0, static_cast<std::size_t>(keyLength));
}

Bytes ZeroIV() { return Bytes(kAesBlock, '\0'); }

}  // namespace

const ByteView kPasswordPadding(kPaddingBytes, sizeof kPaddingBytes);

Bytes PadPassword(ByteView password) {
  Bytes out(password.substr(0, 32));
  out.append(kPasswordPadding.substr(0, 32 - out.size()));
  return out;
}

// ISO 32000-1 Algorithm 2: computing an encryption key.
Bytes ComputeFileKey(ByteView userPassword, const TRC4KeyInput& in) {
  const auto n = static_cast<std::size_t>(std::clamp(in.KeyLength, 5, 16));
  Bytes input = PadPassword(userPassword);
  input += in.O;
  input += LittleEndian32(static_cast<std::uint32_t>(in.P));
  input += in.FileID;
  if (in.R >= 4 && !in.EncryptMetadata) input += "\xFF\xFF\xFF\xFF";
  Bytes digest = MD5(input);
  if (in.R >= 3)
    for (int k = 0; k < 50; ++k) digest = MD5(ByteView(digest).substr(0, n));
  return digest.substr(0, n);
}

// ISO 32000-1 Algorithm 3: computing the O value.
Bytes ComputeOwnerValue(ByteView ownerPassword, ByteView userPassword, int R, int keyLength) {
  const Bytes key = OwnerRC4Key(ownerPassword.empty() ? userPassword : ownerPassword, R, keyLength);
  Bytes value = RC4(key, PadPassword(userPassword));
  if (R >= 3)
    for (int i = 1; i <= 19; ++i) value = RC4(XorKey(key, i), value);
  return value;
}

// ISO 32000-1 Algorithms 4 (revision 2) and 5 (revision 3 or greater): computing the U value.
Bytes ComputeUserValue(ByteView fileKey, int R, ByteView fileID) {
  if (R < 3) return RC4(fileKey, kPasswordPadding);
  Bytes value = RC4(fileKey, MD5(Bytes(kPasswordPadding) + Bytes(fileID)));
  for (int i = 1; i <= 19; ++i) value = RC4(XorKey(fileKey, i), value);
  // The last 16 bytes are arbitrary padding; zeros keep the output reproducible.
  value.append(16, '\0');
  return value;
}

// ISO 32000-1 Algorithm 6: authenticating the user password.
std::optional<Bytes> AuthenticateUserPassword(ByteView password, const TRC4KeyInput& in, ByteView U) {
  Bytes key = ComputeFileKey(password, in);
  const Bytes computed = ComputeUserValue(key, in.R, in.FileID);
  // Revision 3 and later leave the last 16 bytes of U arbitrary.
  const std::size_t compared = in.R >= 3 ? 16 : 32;
  if (U.size() < compared || ByteView(computed).substr(0, compared) != U.substr(0, compared)) return std::nullopt;
  return key;
}

// ISO 32000-1 Algorithm 7: authenticating the owner password.
std::optional<Bytes> AuthenticateOwnerPassword(ByteView password, const TRC4KeyInput& in, ByteView U,
                                               Bytes* recoveredUser) {
  const Bytes key = OwnerRC4Key(password, in.R, std::clamp(in.KeyLength, 5, 16));
  Bytes user;
  if (in.R < 3) {
    user = RC4(key, in.O);
  } else {
    user = in.O;
    for (int i = 19; i >= 0; --i) user = RC4(XorKey(key, i), user);
  }
  auto fileKey = AuthenticateUserPassword(user, in, U);
  if (fileKey && recoveredUser) *recoveredUser = user;
  return fileKey;
}

// ISO 32000-2 Algorithm 2.B (revision 6); revision 5 stops after the first SHA-256.
Bytes PasswordHash(int R, ByteView password, ByteView salt, ByteView userData) {
  password = password.substr(0, kMaxPasswordBytesR6);
  Bytes K = SHA256(Bytes(password) + Bytes(salt) + Bytes(userData));
  if (R < 6) return K;
  Bytes block, K1, E;
  for (int round = 1;; ++round) {
    block.assign(password);
    block += K;
    block += userData;
    K1.clear();
    K1.reserve(block.size() * 64);
    for (int k = 0; k < 64; ++k) K1 += block;
    // K1 is a multiple of 16 bytes long because it is 64 copies of the same block.
    AesCbcEncrypt(ByteView(K).substr(0, 16), ByteView(K).substr(16, 16), K1, E);
    unsigned sum = 0;
    for (std::size_t k = 0; k < 16; ++k) sum += static_cast<unsigned char>(E[k]);
    switch (sum % 3) {
      case 0: K = SHA256(E); break;
      case 1: K = SHA384(E); break;
      default: K = SHA512(E); break;
    }
    if (round >= 64 && static_cast<int>(static_cast<unsigned char>(E.back())) <= round - 32) break;
  }
  return K.substr(0, 32);
}

// ISO 32000-2 Algorithm 8: computing U and UE (revision 5 and 6).
void ComputeUserValuesV5(int R, ByteView userPassword, ByteView fileKey, Bytes& U, Bytes& UE) {
  const Bytes salts = RandomBytes(16);  // validation salt, then key salt
  const ByteView validation = ByteView(salts).substr(0, 8);
  const ByteView keySalt = ByteView(salts).substr(8, 8);
  U = PasswordHash(R, userPassword, validation, {}) + salts;
  AesCbcEncrypt(PasswordHash(R, userPassword, keySalt, {}), ZeroIV(), fileKey, UE);
}

// ISO 32000-2 Algorithm 9: computing O and OE (revision 5 and 6).
void ComputeOwnerValuesV5(int R, ByteView ownerPassword, ByteView fileKey, ByteView U, Bytes& O, Bytes& OE) {
  const Bytes salts = RandomBytes(16);
  const ByteView validation = ByteView(salts).substr(0, 8);
  const ByteView keySalt = ByteView(salts).substr(8, 8);
  const ByteView U48 = U.substr(0, 48);
  O = PasswordHash(R, ownerPassword, validation, U48) + salts;
  AesCbcEncrypt(PasswordHash(R, ownerPassword, keySalt, U48), ZeroIV(), fileKey, OE);
}

// ISO 32000-2 Algorithm 10: computing Perms.
Bytes ComputePermsValue(ByteView fileKey, std::int32_t P, bool encryptMetadata) {
  Bytes block = LittleEndian32(static_cast<std::uint32_t>(P));
  block += "\xFF\xFF\xFF\xFF";
  block += encryptMetadata ? 'T' : 'F';
  block += "adb";
  block += RandomBytes(4);
  Bytes out;
  AesCbcEncrypt(fileKey, ZeroIV(), block, out);
  return out;
}

// ISO 32000-2 Algorithm 11: authenticating the user password (revision 5 and 6).
std::optional<Bytes> AuthenticateUserPasswordV5(int R, ByteView password, ByteView U, ByteView UE) {
  if (U.size() < 48 || UE.size() < 32) return std::nullopt;
  if (PasswordHash(R, password, U.substr(32, 8), {}) != U.substr(0, 32)) return std::nullopt;
  Bytes key;
  if (!AesCbcDecrypt(PasswordHash(R, password, U.substr(40, 8), {}), ZeroIV(), UE.substr(0, 32), key))
    return std::nullopt;
  return key;
}

// ISO 32000-2 Algorithm 12: authenticating the owner password (revision 5 and 6).
std::optional<Bytes> AuthenticateOwnerPasswordV5(int R, ByteView password, ByteView O, ByteView OE, ByteView U) {
  if (O.size() < 48 || OE.size() < 32 || U.size() < 48) return std::nullopt;
  const ByteView U48 = U.substr(0, 48);
  if (PasswordHash(R, password, O.substr(32, 8), U48) != O.substr(0, 32)) return std::nullopt;
  Bytes key;
  if (!AesCbcDecrypt(PasswordHash(R, password, O.substr(40, 8), U48), ZeroIV(), OE.substr(0, 32), key))
    return std::nullopt;
  return key;
}

// ISO 32000-2 Algorithm 13: validating the permissions.
std::optional<std::int32_t> ReadPermsValue(ByteView fileKey, ByteView Perms) {
  if (Perms.size() < 16) return std::nullopt;
  Bytes plain;
  if (!AesCbcDecrypt(fileKey, ZeroIV(), Perms.substr(0, 16), plain)) return std::nullopt;
  if (plain.compare(9, 3, "adb") != 0) return std::nullopt;
  std::uint32_t p = 0;
  for (std::size_t k = 4; k-- > 0;) p = (p << 8) | static_cast<unsigned char>(plain[k]);
  return static_cast<std::int32_t>(p);
}

// ISO 32000-1 Algorithm 1: encryption of data using the RC4 or AES algorithms (the key part).
Bytes ObjectKey(ByteView fileKey, std::uint32_t objNum, std::uint32_t genNum, bool aes) {
  Bytes input(fileKey);
  for (int k = 0; k < 3; ++k) input += static_cast<char>(objNum >> (8 * k));
  for (int k = 0; k < 2; ++k) input += static_cast<char>(genNum >> (8 * k));
  if (aes) input += "sAlT";
  return MD5(input).substr(0, std::min<std::size_t>(fileKey.size() + 5, 16));
}

}  // namespace tovel::security
