#include "security/Permissions.h"

namespace tovel::security {

std::int32_t EncodePermissions(int canPrint, int canCopy, int canChange, int canAddNotes, int canFillFields,
                               int canCopyAccess, int canAssemble, int canPrintFull) {
  const int flags[8] = {canPrint,      canCopy,       canChange,   canAddNotes,
                        canFillFields, canCopyAccess, canAssemble, canPrintFull};
  std::uint32_t low = 0;
  for (int k = 0; k < 8; ++k)
    if (flags[k] == 1) low |= 1u << k;
  const std::uint32_t check = (low ^ kPermissionCheckMask) & 0xFF;
  return static_cast<std::int32_t>(low | check << 16);
}

bool DecodePermissions(std::int32_t encoded, std::uint8_t& permissions, std::uint8_t& extraPermissions) {
  const auto value = static_cast<std::uint32_t>(encoded);
  const std::uint32_t low = value & 0xFF;
  if ((value & 0xFF00FF00u) != 0 || ((value >> 16) & 0xFF) != ((low ^ kPermissionCheckMask) & 0xFF)) return false;
  permissions = static_cast<std::uint8_t>(low & 0x0F);
  extraPermissions = static_cast<std::uint8_t>(low >> 4);
  return true;
}

std::int32_t PermissionWord(std::uint8_t permissions, std::uint8_t extraPermissions, bool revision2) {
  std::int32_t P = -4;
  if (!(permissions & spCanPrint)) P = -8;
  if (!(permissions & spCanChange)) P &= ~0x0B;
  if (!(permissions & spCanCopy)) P &= ~0x13;
  if (!(permissions & spCanAddNotes)) P &= ~0x23;
  if (revision2) return P;
  if (!(extraPermissions & spCanFillFields)) P &= ~kPermFillForms;
  if (!(extraPermissions & spCanCopyAccess)) P &= ~kPermAccessibility;
  if (!(extraPermissions & spCanAssemble)) P &= ~kPermAssemble;
  if (!(extraPermissions & spCanPrintFull)) P &= ~kPermPrintHigh;
  return P;
}

bool AllowsAssembly(std::int32_t P, int R) { return (P & (R >= 3 ? kPermAssemble : kPermModify)) != 0; }

}  // namespace tovel::security
