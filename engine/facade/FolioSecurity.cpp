// Document encryption requests of the facade.
#include "facade/Folio.h"
#include "facade/FolioFileOperation.h"

#include "security/EncryptionDictionary.h"
#include "security/Permissions.h"

namespace tovel {

// Passes the eight flags straight to security::EncodePermissions.
int32_t TFolio::EncodePermissions(int32_t canPrint, int32_t canCopy, int32_t canChange, int32_t canAddNotes,
                                  int32_t canFillFields, int32_t canCopyAccess, int32_t canAssemble,
                                  int32_t canPrintFull) {
  return security::EncodePermissions(canPrint, canCopy, canChange, canAddNotes, canFillFields, canCopyAccess,
                                     canAssemble, canPrintFull);
}

// Returns 0 when strength is in 0..4 and the permission bits decode; otherwise it returns the
// matching error code.
int32_t TFolio::DecodeEncryptRequest(int32_t strength, int32_t permissions, security::TPermissions& decoded) {
  if (strength < 0 || strength > 4) return ecEncryptStrength;
  if (!security::DecodePermissions(permissions, decoded)) return ecEncryptPermissions;
  return 0;
}

// Returns 1 on success and 0 on failure, with the reason in FLastErrorCode. An encrypted document
// is refused before its arguments are checked.
int32_t TFolio::Encrypt(const std::string& owner, const std::string& user, int32_t strength, int32_t permissions) {
  FLastErrorCode = 0;
  if (FSelDoc->GetEncrypted()) {
    FLastErrorCode = ecAlreadyEncrypted;
    return 0;
  }
  security::TPermissions decoded;
  if (const int32_t refused = DecodeEncryptRequest(strength, permissions, decoded)) {
    FLastErrorCode = refused;
    return 0;
  }
  return Encrypt(owner, user, EncryptionStrengthOf(strength), decoded);
}

// Returns 1 on success. Both a false result and any exception from the document's Encrypt become
// ecEncryptSetup and a return of 0.
int32_t TFolio::Encrypt(const std::string& owner, const std::string& user, TSmartPDFEncryptionStrength strength,
                        const security::TPermissions& permissions) {
  FLastErrorCode = 0;
  if (FSelDoc->GetEncrypted()) {
    FLastErrorCode = ecAlreadyEncrypted;
    return 0;
  }
  try {
    if (!FSelDoc->Encrypt(owner, user, permissions, strength)) {
      FLastErrorCode = ecEncryptSetup;
      return 0;
    }
  } catch (...) {
    FLastErrorCode = ecEncryptSetup;
    return 0;
  }
  // Runs only after encryption succeeded. The version is raised only when the strength needs one,
  // and then the extension for that strength is announced in the root dictionary.
  if (const std::string needed = VersionNeededFor(strength); !needed.empty()) FSelDoc->RaiseVersion(needed);
  AnnounceExtensionOf(strength, FSelDoc->Structure(), *FSelDoc->GetRootDict());
  return 1;
}

}  // namespace tovel
