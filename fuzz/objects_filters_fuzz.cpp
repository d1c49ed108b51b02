// Decoder fuzz target: the first byte picks the decoder and predictor
// parameters, the rest is the data. Nothing may crash, hang, read out of
// bounds or exceed the decoded-size cap.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Init = [] {
    SetMaxDecodedStreamSize(1 << 20);
    return true;
  }();
  (void)Init;
  if (Size < 3) return 0;
  const uint8_t Sel = Data[0];
  TPDFFlateParms P;
  static const int64_t Colors[] = {1, 3, 4, 0, 2, 65535, -1, 1 << 30};
  static const int64_t Bpc[] = {8, 1, 2, 4, 16, 0, 12, 3};
  P.Colors = Colors[Data[1] & 7];
  P.BitsPerComponent = Bpc[(Data[1] >> 3) & 7];
  P.Columns = Data[2] * ((Data[1] & 0x40) ? 1000003 : 1);
  P.Predictor = (Data[1] & 0x80) ? 10 + (Sel >> 4) % 6 : (Sel >> 4) % 4;
  std::string_view In(reinterpret_cast<const char*>(Data + 3), Size - 3);
  std::string Out;
  bool Damaged = false;
  switch (Sel & 7) {
    case 0: Out = FlateDecode(In, &Damaged); break;
    case 1: Out = ApplyPredictor(In, P); break;
    case 2: Out = LZWDecode(In, true, &Damaged); break;
    case 3: Out = LZWDecode(In, false, &Damaged); break;
    case 4: Out = ASCII85Decode(In, &Damaged); break;
    case 5: Out = ASCIIHexDecode(In, &Damaged); break;
    case 6: Out = RunLengthDecode(In, &Damaged); break;
    case 7: {
      // Round trip through the encoder must be exact.
      std::string Enc = FlateEncode(In);
      if (FlateDecode(Enc) != In) abort();
      break;
    }
  }
  if (Out.size() > (1u << 21) + 16) abort();
  return 0;
}
