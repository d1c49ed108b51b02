// Document encryption requests of the facade.
#include "facade/Folio.h"
#include "facade/FolioFileOperation.h"

#include "security/EncryptionDictionary.h"
#include "security/Permissions.h"

namespace tovel {

int32_t TFolio::EncodePermissions(int32_t canPrint, int32_t canCopy, int32_t canChange, int32_t canAddNotes,
                                  int32_t canFillFields, int32_t canCopyAccess, int32_t canAssemble,
                                  int32_t canPrintFull) {
  return security::EncodePermissions(canPrint, canCopy, canChange, canAddNotes, canFillFields, canCopyAccess,
                                     canAssemble, canPrintFull);
}

int32_t TFolio::DecodeEncryptRequest(int32_t strength, int32_t permissions, uint8_t& perm, uint8_t& extra) {
  if (strength < 0 || strength > 4) return ecEncryptStrength;
  if (!security::DecodePermissions(permissions, perm, extra)) return ecEncryptPermissions;
  return 0;
}

int32_t TFolio::Encrypt(const std::string& owner, const std::string& user, int32_t strength, int32_t permissions) {
  FLastErrorCode = 0;
  if (FSelDoc->GetEncrypted()) {
    FLastErrorCode = ecAlreadyEncrypted;
    return 0;
  }
  uint8_t perm = 0;
  uint8_t extra = 0;
  if (const int32_t refused = DecodeEncryptRequest(strength, permissions, perm, extra)) {
    FLastErrorCode = refused;
    return 0;
  }
  try {
    if (!FSelDoc->Encrypt(owner, user, extra, perm, EncryptionStrengthOf(strength))) {
      FLastErrorCode = ecEncryptSetup;
      return 0;
    }
  } catch (...) {
    FLastErrorCode = ecEncryptSetup;
    return 0;
  }
  const TSmartPDFEncryptionStrength handlerStrength = EncryptionStrengthOf(strength);
  if (const std::string needed = VersionNeededFor(handlerStrength); !needed.empty()) FSelDoc->RaiseVersion(needed);
  AnnounceExtensionOf(handlerStrength, FSelDoc->Structure(), *FSelDoc->GetRootDict());
  return 1;
}

}  // namespace tovel
