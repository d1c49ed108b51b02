// Permission flags: the engine's encoded permission value and the P word of the encryption
// dictionary.
#pragma once

#include <cstdint>

namespace tovel::security {

// What a reader who opens the file with the user password may do (the owner may do everything),
// from the request to the P word, in the order the encoded value lists them.
struct TPermissions {
  bool Print = false;
  bool Copy = false;
  bool Change = false;
  bool AddNotes = false;
  bool FillFields = false;
  bool CopyAccess = false;
  bool Assemble = false;
  bool PrintFull = false;
  static constexpr TPermissions All() { return {true, true, true, true, true, true, true, true}; }
  bool operator==(const TPermissions&) const = default;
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

// The permissions of an encoded value; false when the check byte or the unused bits show that it
// was not made by EncodePermissions.
bool DecodePermissions(std::int32_t encoded, TPermissions& permissions);

// The P word. 40-bit RC4 (revision 2) knows only the first four flags.
std::int32_t PermissionWord(const TPermissions& permissions, bool revision2);

// Whether a file opened with user rights may be reassembled (its pages merged into another
// document): bit 11 for revision 3 and later, bit 4 (modify) for revision 2.
bool AllowsAssembly(std::int32_t P, int R);

}  // namespace tovel::security
