/*
 * Connects a trailer to the file's TSmartPDFCrypt. The constructor resolves /Encrypt and the first
 * /ID element, loads the handler with them and offers the password. Encrypt prepares the handler
 * for writing and links the new dictionary into the trailer. Every reference goes through Resolve
 * with the lookup kept in FLookup, so ReaderIDChange and Encrypt resolve objects the same way the
 * constructor did.
 */
#include "security/SmartPDFInfo.h"

namespace tovel {

namespace {

// Follows one level of indirection. A direct object comes back as it is; a reference goes through
// Lookup, or through the reference's own target when Lookup is empty.
const TPDFObject* Resolve(const TPDFObject* Obj, const TPDFRefLookup& Lookup) {
  const TPDFIndRef* Ref = ToIndRef(Obj);
  if (!Ref) return Obj;
  return Lookup ? Lookup(*Ref) : Ref->Obj();
}

}  // namespace

std::string TSmartPDFInfo::FirstFileID(const TPDFDictionary* Trailer, const TPDFRefLookup& Lookup) {
  if (!Trailer) return {};
  // Only element 0 is read. An /ID that is missing, is not an array, or whose first item is not a
  // string gives an empty identifier.
  const TPDFArray* ID = ToArray(Resolve(Trailer->FindValueByKeyName("ID"), Lookup));
  const TPDFString* First = ID ? ToPDFString(Resolve(ID->Item(0), Lookup)) : nullptr;
  return First ? First->AsString() : std::string();
}

TSmartPDFInfo::TSmartPDFInfo(const TPDFDictionary* Trailer, TPDFRefLookup Lookup, std::u16string_view Password)
    : FLookup(std::move(Lookup)) {
  const TPDFObject* EncryptEntry = Trailer ? Trailer->FindValueByKeyName("Encrypt") : nullptr;
  const TPDFIndRef* Ref = ToIndRef(EncryptEntry);
  const TPDFObject* EncryptObj = Resolve(EncryptEntry, FLookup);
  const TPDFDictionary* EncryptDict = ToDictionary(EncryptObj);
  // A direct /Encrypt passes object number 0, which the handler takes to mean there is no
  // encryption-dictionary object to leave untouched.
  FCrypt.Load(EncryptDict, Ref ? Ref->ObjNum() : 0, FirstFileID(Trailer, FLookup), FLookup);
  // A reference that does not lead to a dictionary still marks the file as protected: it must not
  // pass for a plain file (a merge would copy encrypted data as if it were clear).
  if (Ref && !EncryptDict) FCrypt.SetUnknown(TEncryptionProblem::epBadValue);
  SetPassword(Password);
}

bool TSmartPDFInfo::SetPassword(std::u16string_view Password) {
  FPassword = Password;
  return FCrypt.SetPassword(Password);
}

void TSmartPDFInfo::ReaderIDChange(const TPDFDictionary* Trailer) { FCrypt.SetFileID(FirstFileID(Trailer, FLookup)); }

TPDFDictionary* TSmartPDFInfo::Encrypt(TPDFStructure& Table, TPDFDictionary* Trailer, std::u16string_view Owner,
                                       std::u16string_view User, std::int32_t ObjNum,
                                       const security::TPermissions& Permissions,
                                       TSmartPDFEncryptionStrength Strength) {
  // This entry point passes no key length, so the variable RC4 strength is refused rather than set
  // up without one.
  if (Strength == ssVariable) return nullptr;
  // Both values must be set before SetupEncryption, which keeps only these two across its reset
  // and mixes the ID into the RC4 file key.
  FCrypt.SetFileID(FirstFileID(Trailer, FLookup));
  FCrypt.SetEncryptionDictObjNum(ObjNum);
  if (!FCrypt.SetupEncryption(Owner, User, Permissions, Strength)) return nullptr;
  if (Trailer) {
    Trailer->AddRef("Encrypt", ObjNum, 0);
    // The new encryption dictionary is one more object: a /Size of 120 becomes 121, and a missing
    // /Size counts as 0, giving 1.
    Trailer->AddNumber("Size", static_cast<double>(Trailer->IntValue("Size", 0) + 1));
  }
  return FCrypt.BuildDictionary(Table);
}

}  // namespace tovel
