// Document encryption requests of the facade.
#include "facade/Folio.h"
#include "facade/FolioFileOperation.h"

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
  if (strength == 2) FSelDoc->RaiseVersion("1.6");
  if (strength >= 3) FSelDoc->RaiseVersion("1.7");
  if (strength == 4) {
    // Revision 6 is announced as extension level 8 of version 1.7.
    TPDFStructure& t = FSelDoc->Structure();
    TPDFDictionary* adbe = t.NewDictionary();
    adbe->AddName("BaseVersion", "1.7");
    adbe->AddNumber("ExtensionLevel", 8);
    TPDFDictionary* extensions = t.NewDictionary();
    extensions->Add("ADBE", adbe);
    TPDFDictionary* root = FSelDoc->GetRootDict();
    root->PurgeKey("Extensions");
    root->Add("Extensions", extensions);
  }
  return 1;
}

}  // namespace tovel
