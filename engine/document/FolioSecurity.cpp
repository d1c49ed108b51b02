// Document encryption requests of the facade.
#include "document/Folio.h"

#include "document/FolioPermissions.h"

namespace tovel {

int32_t TFolio::EncodePermissions(int32_t canPrint, int32_t canCopy, int32_t canChange, int32_t canAddNotes,
                                  int32_t canFillFields, int32_t canCopyAccess, int32_t canAssemble,
                                  int32_t canPrintFull) {
  const int32_t flags[8] = {canPrint,      canCopy,       canChange,   canAddNotes,
                            canFillFields, canCopyAccess, canAssemble, canPrintFull};
  uint32_t bits = 0;
  for (int i = 0; i < 8; ++i)
    if (flags[i] == 1) bits |= 1u << i;  // a flag counts only when it is exactly 1
  return static_cast<int32_t>(bits | (PermissionCheckByte(bits) << 16));
}

int32_t TFolio::Encrypt(const std::string& owner, const std::string& user, int32_t strength,
                        int32_t permissions) {
  FLastErrorCode = 0;
  (void)owner;
  (void)user;
  if (strength < 0 || strength > 4) {
    FLastErrorCode = ecEncryptStrength;
    return 0;
  }
  if (!IsEncodedPermissions(permissions)) {
    FLastErrorCode = ecEncryptPermissions;
    return 0;
  }
  // The document model cannot carry encryption into a saved file yet.
  FLastErrorCode = ecEncryptSetup;
  return 0;
}

}  // namespace tovel
