// File bytes in, every object read: the cross-reference reader, the
// direct-access reader (cached and into a caller's table), object streams,
// FixTrailer and the repair scan, over arbitrary input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "access/ByteSource.h"
#include "access/RawAnalyser.h"
#include "access/SmartPDFReader.h"
#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Decompression bombs are the filters' business; keep each input cheap.
  SetMaxDecodedStreamSize(8u << 20);
  TMemoryByteSource src = TMemoryByteSource::View(std::string_view(reinterpret_cast<const char*>(Data), Size));
  {
    TSmartPDFReader reader(src);
    reader.SetIDSource([] { return std::string(16, 'x'); });
    reader.SetOnObjStreamDecrypt([](int32_t, TPDFStream& S) { S.MutableData().append("x"); });
    const int32_t count = std::min(reader.ObjectCount(), 3000);
    TPDFStructure scratch;
    for (int32_t n = 0; n <= count + 1; ++n) {
      TPDFObject* a = reader.GetObject(n);
      TPDFObject* b = reader.GetObject(n, &scratch);
      if (a && b) (void)a->Output();
      if (n % 64 == 0) scratch.Clear();
      (void)reader.GetGenNum(n);
      (void)reader.GetObjectPosition(n);
    }
    (void)reader.FindDict("Root");
    (void)reader.FindDictRef("Info");
    reader.FixTrailer();
    if (reader.TrailerDict()) (void)reader.TrailerDict()->Output();
  }
  TFPLRawAnalyser raw;
  raw.LoadFromStream(src);
  return 0;
}
