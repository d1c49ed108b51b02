// Password and key algorithms of the PDF standard security handler, as short functions from the
// encryption dictionary's values, the file identifier and a password (already in bytes) to a key
// or a yes/no. Revisions 2, 3 and 4 follow ISO 32000-1 section 7.6.3; revisions 5 and 6 follow
// ISO 32000-2 section 7.6.4 (revision 5 being the earlier form whose hash is plain SHA-256).
//
// Nothing here knows PDF objects; the handler (StandardSecurity.h) feeds these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovel::security {

using Bytes = std::string;
using ByteView = std::string_view;

// The 32-byte padding string of ISO 32000-1, Algorithm 2 step a.
extern const ByteView kPasswordPadding;

// The values a revision 2..4 key derivation needs from the encryption dictionary and trailer.
struct TRC4KeyInput {
  int R = 2;
  int KeyLength = 5;   // file key length n in bytes, 5..16
  Bytes O;             // owner value, 32 bytes
  std::int32_t P = 0;  // permission word
  Bytes FileID;        // first element of the trailer's /ID (may be empty)
  bool EncryptMetadata = true;
};

// The password cut or padded to exactly 32 bytes.
Bytes PadPassword(ByteView password);

// Algorithm 2: the file key from a user password (revisions 2..4).
Bytes ComputeFileKey(ByteView userPassword, const TRC4KeyInput& in);

// Algorithm 3: the owner value O (revisions 2..4). An empty owner password means "use the user
// password", so that a file with no owner password still gets a well-defined O.
Bytes ComputeOwnerValue(ByteView ownerPassword, ByteView userPassword, int R, int keyLength);

// Algorithms 4 (R = 2) and 5 (R >= 3): the user value U from a file key.
Bytes ComputeUserValue(ByteView fileKey, int R, ByteView fileID);

// Algorithm 6: the file key when `password` is the user password, else nothing.
std::optional<Bytes> AuthenticateUserPassword(ByteView password, const TRC4KeyInput& in, ByteView U);

// Algorithm 7: the file key when `password` is the owner password, else nothing. The user
// password recovered from O on the way is stored in `recoveredUser` when given.
std::optional<Bytes> AuthenticateOwnerPassword(ByteView password, const TRC4KeyInput& in, ByteView U,
                                               Bytes* recoveredUser = nullptr);

// ---- AES-256 (revisions 5 and 6) --------------------------------------------------------------

constexpr std::size_t kMaxPasswordBytesR6 = 127;

// Algorithm 2.B (revision 6) or plain SHA-256 (revision 5): the 32-byte hash of password, salt
// and user data (the 48-byte U for owner operations, empty for user operations). The password is
// cut to 127 bytes first.
Bytes PasswordHash(int R, ByteView password, ByteView salt, ByteView userData);

// Algorithm 8: U and UE for a file key.
void ComputeUserValuesV5(int R, ByteView userPassword, ByteView fileKey, Bytes& U, Bytes& UE);
// Algorithm 9: O and OE (needs the U just computed).
void ComputeOwnerValuesV5(int R, ByteView ownerPassword, ByteView fileKey, ByteView U, Bytes& O, Bytes& OE);
// Algorithm 10: Perms from P and the file key.
Bytes ComputePermsValue(ByteView fileKey, std::int32_t P, bool encryptMetadata);

// Algorithm 11: the file key when `password` is the user password, else nothing.
std::optional<Bytes> AuthenticateUserPasswordV5(int R, ByteView password, ByteView U, ByteView UE);
// Algorithm 12: the file key when `password` is the owner password, else nothing.
std::optional<Bytes> AuthenticateOwnerPasswordV5(int R, ByteView password, ByteView O, ByteView OE, ByteView U);
// Algorithm 13: the permission word held in Perms, when its "adb" marker decrypts correctly.
std::optional<std::int32_t> ReadPermsValue(ByteView fileKey, ByteView Perms);

// ---- Per-object keys --------------------------------------------------------------------------

// Algorithm 1: the key for one object's strings and streams (revisions 2..4; `aes` adds "sAlT").
// Revisions 5 and 6 use the file key itself.
Bytes ObjectKey(ByteView fileKey, std::uint32_t objNum, std::uint32_t genNum, bool aes);

}  // namespace tovel::security
