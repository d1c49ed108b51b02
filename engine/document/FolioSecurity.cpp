// Document encryption requests of the facade.
#include "document/Folio.h"

#include "document/FolioPermissions.h"

namespace tovel {

// Example: canPrint=1 and canAssemble=1 set bits 0 and 6, giving 0x41. The check byte is
// 0x41^0x5A=0x1B, so the result is 0x1B0041. A flag of 2 or -1 leaves its bit clear.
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

// The checks run in order (already encrypted, strength 0..4, a value built by EncodePermissions).
// Each failure sets its own code and returns 0 before anything changes.
int32_t TFolio::Encrypt(const std::string& owner, const std::string& user, int32_t strength,
                        int32_t permissions) {
  FLastErrorCode = 0;
  if (FSelDoc->GetEncrypted()) {
    FLastErrorCode = ecAlreadyEncrypted;
    return 0;
  }
  if (strength < 0 || strength > 4) {
    FLastErrorCode = ecEncryptStrength;
    return 0;
  }
  if (!IsEncodedPermissions(permissions)) {
    FLastErrorCode = ecEncryptPermissions;
    return 0;
  }
  // The range check above keeps strength a valid index into this table.
  static constexpr TSmartPDFEncryptionStrength strengths[5] = {ssStd, ss128Bit, ssAES128Bit, ssAES256Bit,
                                                               ssAES256BitAcroX};
  const auto bits = static_cast<uint32_t>(permissions);
  // Flags 0..3 (print, copy, change, add notes) go as perm, and flags 4..7 (fill fields, copy
  // access, assemble, print full) go as extra. The check byte is dropped here.
  const auto perm = static_cast<uint8_t>(bits & 0x0F);
  const auto extra = static_cast<uint8_t>((bits >> 4) & 0x0F);
  try {
    if (!FSelDoc->Encrypt(owner, user, extra, perm, strengths[strength])) {
      FLastErrorCode = ecEncryptSetup;
      return 0;
    }
  } catch (...) {
    FLastErrorCode = ecEncryptSetup;
    return 0;
  }
  // AES-128 needs at least 1.6, and both AES-256 strengths need at least 1.7.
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
    // Purged first, so the catalog keeps a single Extensions entry and any earlier one is
    // replaced.
    root->PurgeKey("Extensions");
    root->Add("Extensions", extensions);
  }
  return 1;
}

}  // namespace tovel
