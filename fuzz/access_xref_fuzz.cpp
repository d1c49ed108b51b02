// The cross-reference reader alone, from the file's own "startxref" and from
// positions the fuzzer chooses (the first 8 bytes of the input), so table,
// stream and trailer parsing get deep coverage at a high rate.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "access/ByteSource.h"
#include "access/XRefReader.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SetMaxDecodedStreamSize(8u << 20);
  if (Size < 8) return 0;
  int64_t chosen = 0;
  std::memcpy(&chosen, Data, 8);
  TMemoryByteSource src = TMemoryByteSource::View(std::string_view(reinterpret_cast<const char*>(Data) + 8, Size - 8));
  size_t items = 0;
  for (int64_t start : {int64_t{-1}, chosen % static_cast<int64_t>(Size)}) {
    TPDFXRefReader reader(src);
    reader.SetOnXRefItem([&](int32_t O, int64_t, int32_t, char) {
      if (O < 0 || O > kPDFMaxObjectNumber) __builtin_trap();  // never reported
      ++items;
    });
    reader.SetOnXRefTrailer([&](const std::string& T) { items += T.size() > 0; });
    reader.SetOffset(static_cast<int64_t>(Data[0] % 4));
    (void)reader.ReadXRef(start < 0 ? reader.FindXRefPos() : start);
  }
  return items > 0 ? 0 : 0;
}
