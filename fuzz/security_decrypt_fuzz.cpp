// Fuzzes file decryption end to end: the input is a whole (encrypted) PDF file, decrypted with a
// fixed password into memory. Any outcome is fine except a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "access/ByteSource.h"
#include "access/SmartPDFWriter.h"
#include "merge/FileDecrypt.h"

using namespace tovel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TMemoryByteSource Source(std::string(reinterpret_cast<const char*>(Data), Size));
  TStringWriteSink Sink;
  TMergeContext Ctx;
  Ctx.IDSource = [] { return std::string(16, 'i'); };
  try {
    DecryptSource(Source, Sink, "user", Ctx);
  } catch (const TPDFWriteError&) {
  }
  return 0;
}
