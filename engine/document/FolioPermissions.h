#pragma once
// The encoded permission value of EncodePermissions: bits 0..7 the eight permission flags,
// bits 16..23 a check byte, everything else 0. The check byte lets Encrypt refuse a value built
// by hand, which could otherwise grant permissions the caller never chose.
#include <cstdint>

namespace tovel {

constexpr uint32_t PermissionCheckMask = 0x5A;

constexpr uint32_t PermissionCheckByte(uint32_t flagBits) { return (flagBits & 0xFF) ^ PermissionCheckMask; }

constexpr bool IsEncodedPermissions(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  return (v & 0xFF00FF00u) == 0 && ((v >> 16) & 0xFF) == PermissionCheckByte(v & 0xFF);
}

}  // namespace tovel
