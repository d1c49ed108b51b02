// The file-level security information: what the file operations (merging, DecryptFile, the
// direct-access reader's object streams) ask about a file's encryption.
//
// TSmartPDFInfo reads the trailer's /Encrypt and /ID and holds the file's TSmartPDFCrypt. It does
// not depend on the reader class (the access layer builds on this one); AttachToReader wires it to
// any reader with the direct-access reader's interface.
//
// Typical use (DecryptFile):
//   TSmartPDFReader Reader(Source);
//   auto Info = TSmartPDFInfo::ForReader(Reader, Password);  // reads /Encrypt, offers Password
//   if (Info->Encrypted() != spEncrypted) ...                 // 405
//   if (!Info->CheckPassword(Password)) ...                   // 404
//   Info->SetPassword(Password);
//   Info->DecryptObject(Obj, ObjNum, GenNum);                 // per object not in an object stream
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "objects/PDFObjects.h"
#include "security/StandardSecurity.h"

namespace tovel {

// The direct-access handler: the shared rules under the name the file operations use.
class TSmartPDFCrypt : public TStandardSecurity {};

class TSmartPDFInfo {
public:
  // Reads /Encrypt from `Trailer` (references resolved through `Lookup`) and the first /ID
  // element, then offers `Password` to the handler.
  TSmartPDFInfo(const TPDFDictionary* Trailer, TPDFRefLookup Lookup, std::u16string_view Password = {});

  // Created for a reader: reads the reader's newest trailer and installs the reader hooks
  // (a new /ID reloads the identifier; object streams are decrypted before they are decoded).
  template <class TReader>
  static std::unique_ptr<TSmartPDFInfo> ForReader(TReader& Reader, std::u16string_view Password = {}) {
    auto Info = std::make_unique<TSmartPDFInfo>(
        Reader.TrailerDict(), [&Reader](const TPDFIndRef& Ref) { return Reader.GetObject(Ref.ObjNum()); }, Password);
    AttachToReader(*Info, Reader);
    return Info;
  }
  template <class TReader>
  static void AttachToReader(TSmartPDFInfo& Info, TReader& Reader) {
    Reader.SetOnIDChange([&Info, &Reader] { Info.ReaderIDChange(Reader.TrailerDict()); });
    Reader.SetOnObjStreamDecrypt(
        [&Info](std::int32_t ObjNum, TPDFStream& Stream) { Info.ReaderObjStreamDecrypt(ObjNum, Stream); });
  }

  // spEncrypted: the standard handler, understood; spUnknownEncryption: encrypted in a way we
  // cannot open (see Problem()); spDecrypted: not encrypted.
  TSmartPDFEncryptionState Encrypted() const { return FCrypt.State(); }
  TEncryptionProblem Problem() const { return FCrypt.Problem(); }

  // True when `Password` is the user or the owner password.
  bool CheckPassword(std::u16string_view Password) { return FCrypt.CheckPassword(Password); }
  // Offers the password; on acceptance objects can be decrypted.
  bool SetPassword(std::u16string_view Password);

  void DecryptObject(TPDFObject* Obj, std::int32_t ObjNum, std::int32_t GenNum) const {
    FCrypt.DecryptObject(Obj, ObjNum, GenNum);
  }
  void CryptObject(TPDFObject* Obj, std::int32_t ObjNum, std::int32_t GenNum) const {
    FCrypt.EncryptObject(Obj, ObjNum, GenNum);
  }

  // Sets the handler up for writing and returns the new encryption dictionary (in `Table`); the
  // trailer's /Encrypt becomes a reference to object `ObjNum` and its /Size grows by 1. Nil when
  // the strength is not one the writer offers.
  TPDFDictionary* Encrypt(TPDFStructure& Table, TPDFDictionary* Trailer, std::u16string_view Owner,
                          std::u16string_view User, std::int32_t ObjNum, const security::TPermissions& Permissions,
                          TSmartPDFEncryptionStrength Strength);

  std::int32_t SecurityInfo(std::int32_t Item) { return FCrypt.SecurityInfo(Item); }

  // Reader hooks.
  void ReaderIDChange(const TPDFDictionary* Trailer);
  void ReaderObjStreamDecrypt(std::int32_t ObjNum, TPDFStream& Stream) const {
    if (FCrypt.State() == spEncrypted) FCrypt.DecryptObjectStream(Stream, ObjNum);
  }

  TSmartPDFCrypt& Crypt() { return FCrypt; }
  const TSmartPDFCrypt& Crypt() const { return FCrypt; }

  // The first element of a trailer's /ID, empty when there is none.
  static std::string FirstFileID(const TPDFDictionary* Trailer, const TPDFRefLookup& Lookup);

private:
  TSmartPDFCrypt FCrypt;
  TPDFRefLookup FLookup;
  std::u16string FPassword;
};

}  // namespace tovel
