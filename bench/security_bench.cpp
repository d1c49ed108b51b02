// Cipher, digest and password-check throughput, and whole-file decryption.
//
//   security_bench --decrypt IN OUT PASSWORD     decrypts a file once (timed against qpdf --decrypt)
//   security_bench --make-big OUT MB             writes a plain PDF with about MB megabytes of
//                                                incompressible stream data, for that comparison
//   security_bench [benchmark options]           in-process benchmarks
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/SmartPDFWriter.h"
#include "merge/FileDecrypt.h"
#include "security/Crypto.h"
#include "security/StandardKeys.h"
#include "security/StandardSecurity.h"

using namespace tovel;

namespace {

using namespace tovel::crypto;

// Returns fresh random bytes on each call, so keys and data differ from run to run.
Bytes Data(std::size_t Size) { return RandomBytes(Size); }

void BM_AES128_CBC_EncryptObject(benchmark::State& State) {
  const Bytes Key = Data(16), Plain = Data(static_cast<std::size_t>(State.range(0)));
  // Times the object-level function; comparing with the raw benchmark below gives the cost beyond
  // the bare cipher.
  for (auto _ : State) benchmark::DoNotOptimize(AesEncryptObject(Key, Plain));
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_AES128_CBC_EncryptObject)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);

// The bare cipher over whole blocks (no IV draw, no padding copy).
void BM_AES128_CBC_Raw(benchmark::State& State) {
  const Bytes Key = Data(16), IV = Data(16), Plain = Data(static_cast<std::size_t>(State.range(0)));
  Bytes Out;
  for (auto _ : State) {
    AesCbcEncrypt(Key, IV, Plain, Out);
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_AES128_CBC_Raw)->Arg(64 << 10);

void BM_AES128_CBC_DecryptObject(benchmark::State& State) {
  const Bytes Key = Data(16);
  // The ciphertext is made once before the loop, so only decryption is timed; throughput counts
  // plaintext bytes.
  const Bytes Cipher = AesEncryptObject(Key, Data(static_cast<std::size_t>(State.range(0))));
  for (auto _ : State) benchmark::DoNotOptimize(AesDecryptObject(Key, Cipher));
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_AES128_CBC_DecryptObject)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);

void BM_AES256_CBC_DecryptObject(benchmark::State& State) {
  const Bytes Key = Data(32);
  // Same as the AES-128 case, but with a 32-byte key.
  const Bytes Cipher = AesEncryptObject(Key, Data(static_cast<std::size_t>(State.range(0))));
  for (auto _ : State) benchmark::DoNotOptimize(AesDecryptObject(Key, Cipher));
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_AES256_CBC_DecryptObject)->Arg(64 << 10);

void BM_RC4(benchmark::State& State) {
  const Bytes Key = Data(16), Plain = Data(static_cast<std::size_t>(State.range(0)));
  for (auto _ : State) benchmark::DoNotOptimize(RC4(Key, Plain));
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_RC4)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);

void BM_MD5(benchmark::State& State) {
  const Bytes Plain = Data(static_cast<std::size_t>(State.range(0)));
  for (auto _ : State) benchmark::DoNotOptimize(MD5(Plain));
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_MD5)->Arg(21)->Arg(64 << 10);

// One per-object key (what every string and stream of an RC4 or AES-128 file costs on top).
void BM_ObjectKey(benchmark::State& State) {
  const Bytes Key = Data(16);
  std::uint32_t N = 1;
  // N advances each iteration, so every call derives a key for a different object number.
  for (auto _ : State) benchmark::DoNotOptimize(tovel::security::ObjectKey(Key, N++, 0, true));
}
BENCHMARK(BM_ObjectKey);

// A revision-6 password check: the deliberately slow hash of ISO 32000-2 Algorithm 2.B.
void BM_PasswordHashR6(benchmark::State& State) {
  const Bytes Salt = Data(8), U = Data(48);
  // Salt and U are random: only the cost of the hash is measured, not whether the password
  // matches.
  for (auto _ : State) benchmark::DoNotOptimize(tovel::security::PasswordHash(6, "password", Salt, U));
}
BENCHMARK(BM_PasswordHashR6);

int MakeBig(const char* Out, long MegaBytes) {
  // Existing output is truncated; a failure to open returns 1 without writing anything.
  const int Fd = ::open(Out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0) return 1;
  {
    TFdWriteSink Sink(Fd);
    TSmartPDFWriter W(Sink);
    W.New("1.7");
    // Each page takes three objects: the page at 3 + 3P, its content at 3 + 3P + 1 and its image
    // at 3 + 3P + 2, so Size is 3 + 3 × pages. Zero megabytes gives an empty page tree.
    const int Pages = static_cast<int>(MegaBytes);  // one 1 MiB image per page
    W.AddObject(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string Kids;
    for (int P = 0; P < Pages; ++P) Kids += std::to_string(3 + 3 * P) + " 0 R ";
    W.AddObject(2, 0, "<< /Type /Pages /Kids [ " + Kids + "] /Count " + std::to_string(Pages) + " >>");
    for (int P = 0; P < Pages; ++P) {
      const int N = 3 + 3 * P;
      W.AddObject(N, 0,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents " + std::to_string(N + 1) +
                      " 0 R /Resources << /XObject << /Im0 " + std::to_string(N + 2) + " 0 R >> >> >>");
      const std::string Content = "q 512 0 0 512 50 200 cm /Im0 Do Q";
      W.AddObject(N + 1, 0, "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream");
      // 512 × 512 × 4 = 1,048,576 bytes, the /Length written in the image dictionary below; random
      // pixels keep the stream from shrinking under compression.
      const Bytes Pixels = RandomBytes(512 * 512 * 4);  // incompressible
      W.AddObjectParts(N + 2, 0,
                       {"<< /Type /XObject /Subtype /Image /Width 512 /Height 512 /ColorSpace "
                        "/DeviceCMYK /BitsPerComponent 8 /Length 1048576 >>\nstream\n",
                        Pixels, "\nendstream"});
    }
    W.AddTrailer("<< /Size " + std::to_string(3 + 3 * Pages) + " /Root 1 0 R >>");
    // The sink is flushed, and the writer and sink go out of scope, before the descriptor is
    // closed.
    Sink.Flush();
  }
  // A close failure is also reported as exit code 1.
  return ::close(Fd) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --decrypt needs exactly an input, an output and a password; any other argument count falls
  // through to the benchmark runner.
  if (argc == 5 && std::strcmp(argv[1], "--decrypt") == 0) {
    TMergeContext Ctx;
    // DecryptFile reports success as 1; any other result prints the context's last error code.
    const int32_t R = DecryptFile(argv[2], argv[3], argv[4], Ctx);
    if (R != 1) std::fprintf(stderr, "DecryptFile failed: %d\n", Ctx.LastErrorCode);
    return R == 1 ? 0 : 1;
  }
  // atol turns a non-numeric size into 0, which gives a file with no pages.
  if (argc == 4 && std::strcmp(argv[1], "--make-big") == 0) return MakeBig(argv[2], std::atol(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
