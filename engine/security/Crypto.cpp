/*
 * Provides the ciphers and hashes used by document encryption: an RC4 stream cipher, and AES-CBC
 * through OpenSSL with the IV-prefixed, padded form used for objects. It also provides MD5 and
 * SHA-2 digests, random bytes and the current time. OpenSSL cipher and digest objects are fetched
 * once into function statics and then shared by all calls. Random bytes come from a replaceable
 * source, gRandom: the default draws from RAND_bytes, and TFixedRandomSource gives repeatable
 * output. Now likewise uses gClock when one is set. Since AesEncryptObject takes its IV from
 * RandomBytes, swapping the source makes encryption output repeatable.
 */
#include "security/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tovel::crypto {

// ---- RC4 -------------------------------------------------------------------------------------

TRC4::TRC4(ByteView key) {
  // Standard RC4 key schedule, using at most the first 256 key bytes.
  for (int i = 0; i < 256; ++i) FState[i] = static_cast<std::uint8_t>(i);
  const std::size_t len = std::min<std::size_t>(key.size(), 256);
  // An empty key leaves the state as the identity permutation.
  if (len == 0) return;
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + FState[i] + static_cast<std::uint8_t>(key[i % len]));
    std::swap(FState[i], FState[j]);
  }
}

void TRC4::Apply(std::span<std::uint8_t> data) {
  // The indexes are saved back after the loop, so successive Apply calls continue one keystream
  // instead of restarting it.
  std::uint8_t i = FI, j = FJ;
  for (auto& b : data) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + FState[i]);
    std::swap(FState[i], FState[j]);
    b ^= FState[static_cast<std::uint8_t>(FState[i] + FState[j])];
  }
  FI = i;
  FJ = j;
}

Bytes RC4(ByteView key, ByteView data) {
  Bytes out(data);
  // An empty key returns the data unchanged.
  if (key.empty()) return out;
  TRC4 rc4(key);
  rc4.Apply(out);
  return out;
}

// ---- AES ---------------------------------------------------------------------------------------

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Fetched once: an implicit fetch on every EVP_EncryptInit costs a provider lookup per object.
const EVP_CIPHER* AesCbcCipher(std::size_t keyLength) {
  // A fetch that fails leaves the pointer null, and every caller treats a null cipher as failure.
  static const EVP_CIPHER* aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  static const EVP_CIPHER* aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr);
  static const EVP_CIPHER* aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  switch (keyLength) {
    case 16: return aes128;
    case 24: return aes192;
    case 32: return aes256;
    default: return nullptr;
  }
}

const unsigned char* U8(ByteView v) { return reinterpret_cast<const unsigned char*>(v.data()); }

// One CBC pass over `Head` followed by `Tail` (both whole blocks together) into `Dest`, which must
// have room for both. Two inputs let object encryption append the padding block without first
// copying the data into a padded buffer: on large streams every extra copy is a fresh allocation.
bool AesCbcRun(bool encrypt, ByteView key, ByteView iv, ByteView Head, ByteView Tail, unsigned char* Dest) {
  const EVP_CIPHER* cipher = AesCbcCipher(key.size());
  if (!cipher || iv.size() != kAesBlock || (Head.size() + Tail.size()) % kAesBlock != 0) return false;
  // This bound keeps each part's size, which is passed to OpenSSL as an int, within int range.
  if (Head.size() > static_cast<std::size_t>(INT32_MAX) - kAesBlock * 2) return false;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_CipherInit_ex2(ctx.get(), cipher, U8(key), U8(iv), encrypt ? 1 : 0, nullptr) != 1) return false;
  // The callers pad (or not) by their own rules; EVP's padding would add or strip a block.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  int written = 0, total = 0;
  // The parts are fed in order into one context, so the CBC chain runs from Head into Tail without
  // a break.
  for (ByteView part : {Head, Tail}) {
    if (part.empty()) continue;
    if (EVP_CipherUpdate(ctx.get(), Dest + total, &written, U8(part), static_cast<int>(part.size())) != 1) return false;
    total += written;
  }
  // With padding off and whole blocks fed, the final call adds no bytes and only reports success.
  return EVP_CipherFinal_ex(ctx.get(), Dest + total, &written) == 1;
}

bool AesCbc(bool encrypt, ByteView key, ByteView iv, ByteView data, Bytes& out) {
  out.clear();
  if (!AesCbcCipher(key.size()) || iv.size() != kAesBlock || data.size() % kAesBlock != 0) return false;
  out.resize(data.size());
  // Empty data is valid and gives empty output without creating a cipher context.
  if (data.empty()) return true;
  if (!AesCbcRun(encrypt, key, iv, data, {}, reinterpret_cast<unsigned char*>(out.data()))) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

bool AesCbcEncrypt(ByteView key, ByteView iv, ByteView data, Bytes& out) { return AesCbc(true, key, iv, data, out); }

bool AesCbcDecrypt(ByteView key, ByteView iv, ByteView data, Bytes& out) { return AesCbc(false, key, iv, data, out); }

Bytes AesEncryptObject(ByteView key, ByteView data) {
  if (!AesCbcCipher(key.size())) return {};
  // IV, then the whole blocks of the data, then the last partial block with its padding
  // (1..16 bytes; a full block of padding when the data is already aligned).
  const std::size_t whole = data.size() - data.size() % kAesBlock;
  // For 20 bytes of data: whole = 16 and pad = 12, so the output is 48 bytes. For 32 bytes: pad =
  // 16, which adds a full block of 16s, for 64 bytes. For empty data: 32 bytes.
  const std::size_t pad = kAesBlock - data.size() % kAesBlock;
  char last[kAesBlock];
  if (data.size() > whole) std::memcpy(last, data.data() + whole, data.size() - whole);
  std::memset(last + (data.size() - whole), static_cast<int>(pad), pad);
  // The IV comes from the current random source and is written in front of the ciphertext, where
  // AesDecryptObject reads it back.
  Bytes out = RandomBytes(kAesBlock);
  out.resize(kAesBlock + whole + kAesBlock);
  auto* dest = reinterpret_cast<unsigned char*>(out.data()) + kAesBlock;
  if (!AesCbcRun(true, key, ByteView(out.data(), kAesBlock), data.substr(0, whole), ByteView(last, kAesBlock), dest))
    return {};
  return out;
}

Bytes AesDecryptObject(ByteView key, ByteView data) {
  // The input must hold at least the IV and one block. An empty result means failure, but it also
  // comes from a valid encryption of empty data.
  if (data.size() < 2 * kAesBlock || data.size() % kAesBlock != 0) return {};
  Bytes plain;
  if (!AesCbcDecrypt(key, data.substr(0, kAesBlock), data.substr(kAesBlock), plain)) return {};
  // Every padding byte must equal the last byte: a last byte of 04 requires four trailing 04
  // bytes, which are then removed.
  const auto pad = static_cast<std::uint8_t>(plain.back());
  if (pad < 1 || pad > kAesBlock) return {};
  for (std::size_t k = plain.size() - pad; k < plain.size(); ++k)
    if (static_cast<std::uint8_t>(plain[k]) != pad) return {};
  plain.erase(plain.size() - pad);
  return plain;
}

// ---- Digests -----------------------------------------------------------------------------------

namespace {

Bytes Digest(const char* name, ByteView data) {
  // EVP_MD_fetch once per algorithm; fetched objects are immutable and shared.
  const EVP_MD* md = nullptr;
  if (std::strcmp(name, "MD5") == 0) {
    static const EVP_MD* m = EVP_MD_fetch(nullptr, "MD5", nullptr);
    md = m;
  } else if (std::strcmp(name, "SHA256") == 0) {
    static const EVP_MD* m = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    md = m;
  } else if (std::strcmp(name, "SHA384") == 0) {
    static const EVP_MD* m = EVP_MD_fetch(nullptr, "SHA384", nullptr);
    md = m;
  } else {
    // Any name other than the three above selects SHA512.
    static const EVP_MD* m = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    md = m;
  }
  // Failing to fetch a digest, or to compute one, throws instead of returning empty bytes.
  if (!md) throw std::runtime_error("digest not available in libcrypto");
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) throw std::runtime_error("digest failed");
  return Bytes(reinterpret_cast<const char*>(out), len);
}

}  // namespace

Bytes MD5(ByteView data) { return Digest("MD5", data); }
std::string MD5Hex(ByteView data) { return ToHex(MD5(data)); }
Bytes SHA256(ByteView data) { return Digest("SHA256", data); }
Bytes SHA384(ByteView data) { return Digest("SHA384", data); }
Bytes SHA512(ByteView data) { return Digest("SHA512", data); }

// Lower-case digits, unlike the upper case of AppendPDFHex.
std::string ToHex(ByteView data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (const char ch : data) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// ---- Random ------------------------------------------------------------------------------------

namespace {

class TSystemRandomSource : public TRandomSource {
public:
  void Fill(std::span<std::uint8_t> out) override {
    // Requests larger than an int cannot be passed to RAND_bytes and throw too.
    if (out.empty()) return;
    // Keys and IVs made from a failed draw would be guessable: refuse instead of going on.
    if (out.size() > static_cast<std::size_t>(INT32_MAX) || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
      throw std::runtime_error("no random bytes available");
  }
};

TSystemRandomSource gSystemRandom;
TRandomSource* gRandom = &gSystemRandom;

}  // namespace

// Passing null restores the system source. The previous source is returned so that a caller can
// put it back afterwards.
TRandomSource* SetRandomSource(TRandomSource* source) {
  TRandomSource* previous = gRandom;
  gRandom = source ? source : &gSystemRandom;
  return previous;
}

void RandomFill(std::span<std::uint8_t> out) { gRandom->Fill(out); }

Bytes RandomBytes(std::size_t count) {
  Bytes out(count, '\0');
  RandomFill(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  return out;
}

std::uint32_t RandomBelow(std::uint32_t range) {
  // A range of 0 or 1 always gives 0 and uses no random bytes.
  if (range <= 1) return 0;
  // Rejection sampling keeps the draw uniform for ranges that do not divide 2^32.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % range;
  for (;;) {
    std::uint8_t raw[4];
    RandomFill(raw);
    // The four bytes are assembled little-endian.
    const std::uint32_t v = static_cast<std::uint32_t>(raw[0]) | static_cast<std::uint32_t>(raw[1]) << 8 |
                            static_cast<std::uint32_t>(raw[2]) << 16 | static_cast<std::uint32_t>(raw[3]) << 24;
    // For range 10, limit = 4294967290, so draws from 4294967290 up to the maximum are rejected
    // and the remaining values split evenly into ten residues.
    if (v < limit) return v % range;
  }
}

// Each block is the SHA-256 of the 8-byte little-endian counter, so the output depends only on the
// counter's starting value.
void TFixedRandomSource::Fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    char counter[8];
    for (int k = 0; k < 8; ++k) counter[k] = static_cast<char>(FCounter >> (8 * k));
    ++FCounter;
    const Bytes block = SHA256(ByteView(counter, 8));
    // Any unused tail of the last block is discarded: a 40-byte fill uses two counters and takes
    // 32 bytes plus 8.
    const std::size_t take = std::min(block.size(), out.size() - done);
    std::memcpy(out.data() + done, block.data(), take);
    done += take;
  }
}

// ---- Clock -------------------------------------------------------------------------------------

namespace {
TClockSource gClock;
}  // namespace

// When no clock is set, Now returns the system time.
std::time_t Now() { return gClock ? gClock() : std::time(nullptr); }

// The previous clock is returned so that a caller can restore it, and setting an empty clock
// brings back the system time.
TClockSource SetClock(TClockSource clock) {
  TClockSource previous = std::move(gClock);
  gClock = std::move(clock);
  return previous;
}

}  // namespace tovel::crypto
