/*
 * Moves the eight permission flags between three forms. One is a packed word of a low flag byte
 * plus a check byte in bits 16..23, made by EncodePermissions and checked by DecodePermissions.
 * Another is a PDF /P value, built by PermissionWord; AllowsAssembly tests it.
 */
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

bool DecodePermissions(std::int32_t encoded, TPermissions& permissions) {
  const auto value = static_cast<std::uint32_t>(encoded);
  const std::uint32_t low = value & 0xFF;
  // Bits 8..15 and 24..31 must be zero, and the check byte must match the low byte.
  if ((value & 0xFF00FF00u) != 0 || ((value >> 16) & 0xFF) != ((low ^ kPermissionCheckMask) & 0xFF)) return false;
  auto bit = [low](int k) { return (low >> k & 1u) != 0; };
  permissions = {bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), bit(6), bit(7)};
  return true;
}

std::int32_t PermissionWord(const TPermissions& permissions, bool revision2) {
  // -4 has every bit set except bits 0 and 1. Each refusal clears one more bit: denying print and
  // copy gives -8 & ~0x13 = -24.
  std::int32_t P = -4;
  if (!permissions.Print) P = -8;
  if (!permissions.Change) P &= ~0x0B;
  if (!permissions.Copy) P &= ~0x13;
  if (!permissions.AddNotes) P &= ~0x23;
  if (revision2) return P;
  if (!permissions.FillFields) P &= ~kPermFillForms;
  if (!permissions.CopyAccess) P &= ~kPermAccessibility;
  if (!permissions.Assemble) P &= ~kPermAssemble;
  if (!permissions.PrintFull) P &= ~kPermPrintHigh;
  return P;
}

// Revision 2 has no assembly bit, so it uses the modify bit instead.
bool AllowsAssembly(std::int32_t P, int R) { return (P & (R >= 3 ? kPermAssemble : kPermModify)) != 0; }

}  // namespace tovel::security
