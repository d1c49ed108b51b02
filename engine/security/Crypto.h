// Ciphers, digests and random bytes under the standard security handler.
//
// Everything here works on plain byte strings (std::string holding raw bytes) and knows nothing
// about PDF objects. AES, the SHA family, MD5 and random bytes come from OpenSSL's libcrypto
// (default provider); RC4 is our own, because OpenSSL 3 only ships it in its legacy module, which
// may be missing at run time.
//
// None of these functions throws: a refused call (bad key or data length) returns false or an
// empty string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tovel::crypto {

using Bytes = std::string;
using ByteView = std::string_view;

// ---- RC4 (ARCFOUR) ---------------------------------------------------------------------------

// Keystream generator; encryption and decryption are the same operation. Keys longer than 256
// bytes are cut to 256 (only the first 256 bytes ever take part in the key schedule).
class TRC4 {
public:
  explicit TRC4(ByteView key);
  void Apply(std::span<std::uint8_t> data);
  void Apply(std::string& data) {
    Apply(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data.data()), data.size()));
  }

private:
  std::uint8_t FState[256];
  std::uint8_t FI = 0;
  std::uint8_t FJ = 0;
};

// The data XOR-ed with the keystream of `key` (same length as `data`). An empty key leaves the
// data unchanged.
Bytes RC4(ByteView key, ByteView data);

// ---- AES-CBC -----------------------------------------------------------------------------------

constexpr std::size_t kAesBlock = 16;

// Raw CBC over whole blocks, no padding: used for OE, UE, Perms and the revision-6 hash rounds.
// Refused (false, `out` cleared) when the key is not 16, 24 or 32 bytes, the IV not 16 bytes, or
// the data not a multiple of 16 bytes.
bool AesCbcEncrypt(ByteView key, ByteView iv, ByteView data, Bytes& out);
bool AesCbcDecrypt(ByteView key, ByteView iv, ByteView data, Bytes& out);

// Object encryption: a fresh 16-byte IV from the random source, then the data padded PKCS#7
// style (1..16 bytes) and CBC-encrypted. Returns IV + ciphertext, or empty for a bad key.
Bytes AesEncryptObject(ByteView key, ByteView data);
// The inverse: the first 16 bytes are the IV. Returns empty when the rest is not a non-empty
// multiple of 16 bytes or the padding is not valid.
Bytes AesDecryptObject(ByteView key, ByteView data);

// ---- Digests -----------------------------------------------------------------------------------

Bytes MD5(ByteView data);           // 16 raw bytes
std::string MD5Hex(ByteView data);  // 32 lower-case hexadecimal characters
Bytes SHA256(ByteView data);        // 32 bytes
Bytes SHA384(ByteView data);        // 48 bytes
Bytes SHA512(ByteView data);        // 64 bytes

std::string ToHex(ByteView data);  // lower-case hexadecimal

// ---- Random bytes ------------------------------------------------------------------------------

// Every IV, key, salt and filler byte the engine draws goes through this one seam, so tests can
// make encrypted output byte-stable. Production draws come from RAND_bytes.
class TRandomSource {
public:
  virtual ~TRandomSource() = default;
  virtual void Fill(std::span<std::uint8_t> out) = 0;
};

// Installs `source` (not owned) as the process-wide source and returns the previous one;
// nullptr restores the cryptographically strong default.
TRandomSource* SetRandomSource(TRandomSource* source);

void RandomFill(std::span<std::uint8_t> out);
Bytes RandomBytes(std::size_t count);
// A uniformly drawn integer in 0 .. range - 1 (0 when range is 0).
std::uint32_t RandomBelow(std::uint32_t range);

// A deterministic source for tests: bytes of a counter run through SHA-256, starting from a seed.
class TFixedRandomSource : public TRandomSource {
public:
  explicit TFixedRandomSource(std::uint64_t seed = 0) : FCounter(seed) {}
  void Fill(std::span<std::uint8_t> out) override;

private:
  std::uint64_t FCounter;
};

// Installs a source for the lifetime of the object, then puts the previous one back.
class TScopedRandomSource {
public:
  explicit TScopedRandomSource(TRandomSource& source) : FPrevious(SetRandomSource(&source)) {}
  ~TScopedRandomSource() { SetRandomSource(FPrevious); }
  TScopedRandomSource(const TScopedRandomSource&) = delete;
  TScopedRandomSource& operator=(const TScopedRandomSource&) = delete;

private:
  TRandomSource* FPrevious;
};

// ---- Clock -------------------------------------------------------------------------------------

// The current time for document dates, identifiers and output names: the engine and the job read
// it here only, so tests can pin it as they pin random bytes.
using TClockSource = std::function<std::time_t()>;
std::time_t Now();
// Installs `clock` process-wide and returns the previous one; an empty function restores the
// system clock.
TClockSource SetClock(TClockSource clock);

class TScopedClock {
public:
  explicit TScopedClock(TClockSource clock) : FPrevious(SetClock(std::move(clock))) {}
  ~TScopedClock() { SetClock(std::move(FPrevious)); }
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;

private:
  TClockSource FPrevious;
};

}  // namespace tovel::crypto
