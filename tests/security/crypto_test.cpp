// Known-answer tests for the primitives, from the published vectors of each algorithm.
#include "security/Crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tovel::crypto;

// Decodes two hex digits at a time into one byte. An odd trailing digit is dropped because the
// loop needs a whole pair, and a pair that is not hex makes std::stoi throw.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16));
  return out;
}

// RFC 6229 keystream excerpts: the keystream is RC4 applied to zero bytes.
TEST(RC4, Rfc6229Keystreams) {
  // One keystream excerpt: the key, the byte offset at which the excerpt starts, and the 16 bytes
  // expected there.
  struct Case {
    const char* key;
    std::size_t offset;
    const char* keystream;
  };
  const Case cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
  };
  for (const auto& c : cases) {
    // Encrypting offset + 16 zero bytes leaves the keystream itself, and the last 16 bytes are the
    // excerpt. For example, offset 240 encrypts 256 zeros and compares bytes 240 to 255.
    const Bytes stream = RC4(Unhex(c.key), Bytes(c.offset + 16, '\0'));
    EXPECT_EQ(ToHex(stream.substr(c.offset)), c.keystream) << c.key << " @" << c.offset;
  }
}

// TRC4 keeps its cipher state between Apply calls. Splitting the text into 7 bytes and 993 bytes
// must therefore give the same bytes as one call over all 1000.
TEST(RC4, StreamingMatchesOneShotAndDecrypts) {
  const Bytes key = "Secret";
  const Bytes text(1000, 'x');
  TRC4 rc4(key);
  Bytes pieces = text.substr(0, 7), rest = text.substr(7);
  rc4.Apply(pieces);
  rc4.Apply(rest);
  EXPECT_EQ(pieces + rest, RC4(key, text));
  // RC4 is its own inverse: applying it twice with the same key returns the text.
  EXPECT_EQ(RC4(key, RC4(key, text)), text);
  EXPECT_EQ(ToHex(RC4("Key", "Plaintext")), "bbf316e8d940af0ad3");
}

// SP 800-38A F.2.1 (AES-128) and F.2.5 (AES-256), CBC, four blocks.
TEST(Aes, Sp80038aCbcVectors) {
  // Both keys share this IV and this four-block plaintext, so only the key and the expected
  // ciphertext vary per case.
  const Bytes iv = Unhex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = Unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  // Encrypts, checks the vector, then decrypts the result to prove the inverse. AesCbcEncrypt adds
  // no padding: 64 bytes in gives 64 bytes out.
  for (const auto& c : cases) {
    Bytes out, back;
    ASSERT_TRUE(AesCbcEncrypt(Unhex(c.key), iv, plain, out));
    EXPECT_EQ(ToHex(out), c.cipher);
    ASSERT_TRUE(AesCbcDecrypt(Unhex(c.key), iv, out, back));
    EXPECT_EQ(back, plain);
  }
}

// FIPS-197 appendix C: one block, so CBC with a zero IV is the bare cipher.
TEST(Aes, Fips197SingleBlock) {
  // A zero IV makes CBC's XOR with the previous block a no-op for the single block.
  const Bytes zero(16, '\0');
  const Bytes plain = Unhex("00112233445566778899aabbccddeeff");
  Bytes out;
  ASSERT_TRUE(AesCbcEncrypt(Unhex("000102030405060708090a0b0c0d0e0f"), zero, plain, out));
  EXPECT_EQ(ToHex(out), "69c4e0d86a7b0430d8cdb78070b4c55a");
  // The same out buffer is reused; the 32-byte key selects AES-256.
  ASSERT_TRUE(
      AesCbcEncrypt(Unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), zero, plain, out));
  EXPECT_EQ(ToHex(out), "8ea2b7ca516745bfeafc49904b496089");
}

// Each call breaks one rule: a 15-byte key, an 8-byte IV, or a 17-byte ciphertext that is not
// whole blocks. The first call also shows that out is cleared on failure rather than keeping
// "stale".
TEST(Aes, RefusesBadKeyIvOrLength) {
  Bytes out = "stale";
  EXPECT_FALSE(AesCbcEncrypt(Bytes(15, 'k'), Bytes(16, '\0'), Bytes(16, 'd'), out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(AesCbcEncrypt(Bytes(16, 'k'), Bytes(8, '\0'), Bytes(16, 'd'), out));
  EXPECT_FALSE(AesCbcDecrypt(Bytes(16, 'k'), Bytes(16, '\0'), Bytes(17, 'd'), out));
  // AesEncryptObject reports a bad key length, here 20 bytes, by returning empty.
  EXPECT_TRUE(AesEncryptObject(Bytes(20, 'k'), "data").empty());
}

TEST(Aes, ObjectEncryptionPadsAndRoundTrips) {
  // Pinning a fixed source makes the random IV, and so the whole run, repeatable.
  TFixedRandomSource fixed(7);
  TScopedRandomSource pin(fixed);
  const Bytes key(16, '\x11');
  for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 100u}) {
    const Bytes data(len, 'a');
    const Bytes enc = AesEncryptObject(key, data);
    // IV, then the data padded to the next multiple of 16 (a whole block when already aligned).
    EXPECT_EQ(enc.size(), 16 + (len / 16 + 1) * 16) << len;
    EXPECT_EQ(AesDecryptObject(key, enc), data) << len;
  }
  const Bytes key256(32, '\x22');
  EXPECT_EQ(AesDecryptObject(key256, AesEncryptObject(key256, "hello")), "hello");
}

// AesCbcEncrypt adds no padding, so each ciphertext decrypts to exactly the chosen final block,
// and AesDecryptObject must reject its pad bytes.
TEST(Aes, ObjectDecryptionRejectsBadPaddingAndLength) {
  const Bytes key(16, '\x33');
  const Bytes iv(16, '\x01');
  // Build ciphertexts whose final plaintext byte is 0, 17, or an inconsistent pad run.
  for (const Bytes& last : {Bytes(16, '\0'), Bytes(16, '\x11'), Bytes(15, 'x') + "\x02"}) {
    Bytes cipher;
    ASSERT_TRUE(AesCbcEncrypt(key, iv, last, cipher));
    EXPECT_TRUE(AesDecryptObject(key, iv + cipher).empty());
  }
  Bytes ok;
  // A final block ending in two bytes of 0x02 is valid padding, so both bytes are stripped and the
  // 14 data bytes are left.
  ASSERT_TRUE(AesCbcEncrypt(key, iv, Bytes(14, 'x') + "\x02\x02", ok));
  EXPECT_EQ(AesDecryptObject(key, iv + ok), Bytes(14, 'x'));
  EXPECT_TRUE(AesDecryptObject(key, iv + ok + "x").empty());  // not whole blocks
  EXPECT_TRUE(AesDecryptObject(key, iv).empty());             // IV only
}

// RFC 1321 appendix A.5 and FIPS 180-4 ("abc" examples).
TEST(Digest, PublishedVectors) {
  EXPECT_EQ(MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5Hex("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(MD5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(MD5Hex("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
  // MD5 returns the raw 16-byte digest, while MD5Hex returns its hex form.
  EXPECT_EQ(MD5("abc").size(), 16u);
  EXPECT_EQ(ToHex(SHA256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ToHex(SHA384("abc")),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
            "8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(ToHex(SHA512("abc")),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

// Two fixed sources with the same seed give the same draws. Each TScopedRandomSource replaces the
// process source only until the end of its scope.
TEST(Random, SeamPinsDrawsAndRestores) {
  TFixedRandomSource a(42), b(42);
  Bytes first, second;
  {
    TScopedRandomSource pin(a);
    first = RandomBytes(40);
  }
  {
    TScopedRandomSource pin(b);
    second = RandomBytes(40);
  }
  EXPECT_EQ(first, second);
  // Back on the system source: two draws of 32 bytes do not repeat.
  EXPECT_NE(RandomBytes(32), RandomBytes(32));
  // RandomBelow(n) must stay strictly under n on every one of 1000 draws.
  for (int k = 0; k < 1000; ++k) EXPECT_LT(RandomBelow(255), 255u);
}

}  // namespace
