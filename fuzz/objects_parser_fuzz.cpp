// Parser fuzz target: any bytes parse without a crash, the written form of
// what was parsed reads back to the same text, and a stream body located in
// the input decodes through its filter chain.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "objects/CorvidPDFLibraryStructure.h"

using namespace tovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Init = [] {
    SetMaxDecodedStreamSize(1 << 20);  // keep single inputs fast
    return true;
  }();
  (void)Init;
  std::string_view Src(reinterpret_cast<const char*>(Data), Size);
  TPDFStructure T;
  T.SetOnIndObjLookup([&](TPDFIndRef*, int32_t Num, int32_t) -> TPDFObject* {
    return Num % 3 == 0 ? T.NewNumeric(Num % 50) : nullptr;
  });
  size_t Len = 0;
  TPDFObject* O = T.DecodeWithLength(Src, Len);
  if (!O || Len > Size) abort();
  std::string Text = O->Output();
  // Written text is canonical: parsing it again writes the same bytes.
  // Numbers of 2^63 and beyond are written exactly but read back as 0 (the
  // reader's 64-bit rule), so texts holding such a number are not compared.
  size_t Run = 0, Longest = 0;
  for (char C : Text) Longest = std::max(Longest, Run = (C >= '0' && C <= '9') ? Run + 1 : 0);
  if (Longest < 19) {
    TPDFStructure U;
    std::string Again = U.Decode(Text)->Output();
    if (Again != Text) abort();
  }

  TPDFObject* Body = DecodePDFObjBody(T, Src);
  if (TPDFStream* S = ToStream(Body)) {
    bool Damaged = false;
    std::string Decoded = S->GetDecodedStream(&Damaged);
    if (Decoded.size() > (1u << 20)) abort();
    S->Output();
  }
  ReadPDFObjHeader(Src);
  Body->ShiftIndRef(7);
  Body->HasChanged();
  return 0;
}
