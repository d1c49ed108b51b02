// Fuzzes the encryption dictionary reader and the password checks: the input is the text of an
// /Encrypt dictionary; the handler must refuse or accept it without crashing, and whatever it
// accepts must decrypt and encrypt an object safely.
#include <cstddef>
#include <cstdint>
#include <string>

#include "objects/PDFObjects.h"
#include "security/Crypto.h"
#include "security/SmartPDFInfo.h"

using namespace tovel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static tovel::crypto::TFixedRandomSource Fixed(1);
  static tovel::crypto::TScopedRandomSource Pin(Fixed);
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  TPDFStructure T;
  TPDFDictionary* Trailer = T.NewDictionary();
  TPDFArray* ID = T.NewArray();
  ID->Add(T.NewString("0123456789abcdef", smHex));
  ID->Add(T.NewString("0123456789abcdef", smHex));
  Trailer->Add("ID", ID);
  Trailer->Add("Encrypt", T.Decode(Text));
  for (const char16_t* Password : {u"", u"user", u"owner"}) {
    TSmartPDFInfo Info(Trailer, nullptr, Password);
    for (int Item = 0; Item <= 14; ++Item) Info.SecurityInfo(Item);
    TPDFDictionary* Obj = T.NewDictionary();
    Obj->Add("S", T.NewString(Text.substr(0, 40)));
    TPDFStream* S = T.NewStream(Text.substr(0, 100), false);
    Obj->Add("Sub", S);
    Info.DecryptObject(Obj, 7, 0);
    Info.CryptObject(Obj, 7, 0);
    Info.ReaderObjStreamDecrypt(8, *S);
  }
  return 0;
}
