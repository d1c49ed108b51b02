#pragma once
// The facade's error codes. Every file-level TFolio operation leaves one of these in
// FLastErrorCode when it fails; callers read it once through TFolio::LastErrorCode().
#include <cstdint>

#include "access/EngineFailure.h"

namespace tovel {

// The file-level codes are the engine's own (access/EngineFailure.h), so the two lists cannot
// drift apart.
enum TFolioErrorCode : int32_t {
  ecNone = 0,
  ecEncryptStrength = 101,     // Encrypt: strength outside 0..4
  ecEncryptPermissions = 102,  // Encrypt: permissions not produced by EncodePermissions
  ecAlreadyEncrypted = 103,    // Encrypt: the document is already encrypted
  ecEncryptSetup = 104,        // Encrypt: the document model could not set up encryption
  ecInfoKey = 202,             // SetInformation: key outside 0..9
  ecDateFormat = 203,          // GetInformation: a date that cannot be read in the full form
  ecBarcodeOptions = 301,
  ecBarcodeDigits = 302,
  ecBarcodeCheckDigit = 303,
  ecCannotOpenInput = eecCannotOpen,       // 401: the input could not be opened or read
  ecCannotDeleteOutput = eecCannotDelete,  // 402: an existing output could not be replaced
  ecWriteFailed = eecWriteFailed,          // 403: an error occurred while writing the output
  ecBadPassword = eecBadPassword,          // 404: the password does not open the file (or none was given)
  ecNotEncrypted = eecNotEncrypted,        // 405: DecryptFile: the input is not encrypted
  ecBadStructure = eecBadStructure,        // 409: the file's structure could not be read
  ecEncryptedMergeInput = eecEncrypted,    // 410: MergeStreams: one of the inputs is encrypted
  ecFileNotFound = 411,                    // direct-access open: the file does not exist
  ecNoPagesSelected = 412,                 // page extraction: the range selects no page
  ecBadFileHandle = 501,                   // direct-access save: no such open file
  ecPDFAMode = 601,                        // not allowed in PDF/A mode 1 or 2
};

}  // namespace tovel
