// Value types of the standard security handler: the encryption record read from or written to an
// encryption dictionary, and the enumerations both handler instances share.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tovel {

// Whether a file is encrypted, and whether we understand how.
enum TSmartPDFEncryptionState : std::uint8_t { spDecrypted, spEncrypted, spUnknownEncryption };

// Strengths the handler reads and writes. Read, ssAES256Bit is revision 5 and ssAES256BitAcroX
// revision 6; both are written as revision 6. ssVariable is RC4 with a key between 40 and 128 bits.
enum TSmartPDFEncryptionStrength : std::uint8_t {
  ssStd,
  ss128Bit,
  ssAES128Bit,
  ssAES256Bit,
  ssVariable,
  ssAES256BitAcroX
};

enum class TSmartPDFAlgorithm : std::uint8_t { eaRC4, eaAES };

// How one kind of data (strings, or streams) is encrypted: a crypt filter's method.
enum class TCryptMethod : std::uint8_t { cmIdentity, cmRC4, cmAESV2, cmAESV3 };

// Why an encryption dictionary was not understood. Such a file counts as encrypted with an unknown
// handler: no password can open it, and callers report that instead of asking for one.
enum class TEncryptionProblem : std::uint8_t {
  epNone,
  epNotStandard,          // /Filter is not /Standard (a public-key or third-party handler)
  epUnsupportedRevision,  // a /V and /R combination we do not implement
  epBadLength,            // a key length outside 40..256 bits
  epBadValue,             // O, U, OE, UE, Perms or P missing or of the wrong length or kind
  epBadCryptFilter,       // /CF, /StmF, /StrF or /CFM missing, of the wrong kind or unknown
};

// The encryption record (ISO 32000-1 table 20 and 21, ISO 32000-2 table 21).
struct TSmartPDFEncryption {
  std::int32_t Length = 0;  // key length in bits as understood (40..256)
  std::int32_t R = 0;
  std::int32_t V = 0;
  std::string O, U, OE, UE, Perms;
  std::int32_t P = 0;
  bool EncryptMetadata = true;
  TSmartPDFAlgorithm Algorithm = TSmartPDFAlgorithm::eaRC4;
  // Resolved from /StmF, /StrF and /CF for V 4 and 5; both RC4 below V 4.
  TCryptMethod StreamMethod = TCryptMethod::cmRC4;
  TCryptMethod StringMethod = TCryptMethod::cmRC4;
  // /EFF, the method of embedded files' streams (the stream method when absent).
  TCryptMethod EmbeddedFileMethod = TCryptMethod::cmRC4;
  // Every readable filter of /CF by name, for streams that name their own with a /Crypt filter.
  std::vector<std::pair<std::string, TCryptMethod>> NamedMethods;
  // The file key length in bytes: 5..16 for RC4 and AES-128, 32 for AES-256.
  std::int32_t KeyBytes = 0;
  // P read as a small unsigned number (some producers write the 16 low bits only).
  bool MalformedPermKey = false;
};

}  // namespace tovel
