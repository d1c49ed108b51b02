// Permission flags: the engine's encoded permission value and the P word of the encryption
// dictionary.
#pragma once

#include <cstdint>

namespace tovel::security {

// Bits of the low nibble (FPermissions) and high nibble (FExtraPermissions), in the order the
// encoded value lists them.
enum TSmartPDFPermission : std::uint8_t {
  spCanPrint = 1 << 0,
  spCanCopy = 1 << 1,
  spCanChange = 1 << 2,
  spCanAddNotes = 1 << 3,
};
enum TSmartPDFExtraPermission : std::uint8_t {
  spCanFillFields = 1 << 0,
  spCanCopyAccess = 1 << 1,
  spCanAssemble = 1 << 2,
  spCanPrintFull = 1 << 3,
};

// P word bits (ISO 32000-1 table 22), numbered from 1 as the standard does: bit n is 1 << (n - 1).
constexpr std::int32_t kPermPrint = 0x4;            // bit 3
constexpr std::int32_t kPermModify = 0x8;           // bit 4
constexpr std::int32_t kPermCopy = 0x10;            // bit 5
constexpr std::int32_t kPermAnnotate = 0x20;        // bit 6
constexpr std::int32_t kPermFillForms = 0x100;      // bit 9
constexpr std::int32_t kPermAccessibility = 0x200;  // bit 10
constexpr std::int32_t kPermAssemble = 0x400;       // bit 11
constexpr std::int32_t kPermPrintHigh = 0x800;      // bit 12

// The check byte guards against a permission value typed by hand instead of built by
// EncodePermissions: bits 16..23 must hold the low byte XOR this mask.
constexpr std::uint32_t kPermissionCheckMask = 0x5A;

// The encoded permission value: bits 0..7 the eight flags (each counts only when exactly 1),
// bits 16..23 the check byte, every other bit 0.
std::int32_t EncodePermissions(int canPrint, int canCopy, int canChange, int canAddNotes, int canFillFields,
                               int canCopyAccess, int canAssemble, int canPrintFull);

// Splits an encoded value into its two nibbles; false when the check byte or the unused bits
// show that it was not made by EncodePermissions.
bool DecodePermissions(std::int32_t encoded, std::uint8_t& permissions, std::uint8_t& extraPermissions);

// The P word for the given nibbles. 40-bit RC4 (revision 2) knows only the first four flags.
std::int32_t PermissionWord(std::uint8_t permissions, std::uint8_t extraPermissions, bool revision2);

// Whether a file opened with user rights may be reassembled (its pages merged into another
// document): bit 11 for revision 3 and later, bit 4 (modify) for revision 2.
bool AllowsAssembly(std::int32_t P, int R);

}  // namespace tovel::security
