// Reading and writing the encryption dictionary of the standard security handler.
//
// Both handler instances (file-level and document model) read through ReadEncryptionDictionary,
// so a file that one of them opens the other opens too. Anything we do not understand, or that is
// malformed, gives spUnknownEncryption with the reason, never a half-filled record that would make
// every password look wrong.
#pragma once

#include "objects/PDFObjects.h"
#include "security/SecurityTypes.h"

namespace tovel {

struct TEncryptionReadResult {
  TSmartPDFEncryptionState State = spDecrypted;
  TEncryptionProblem Problem = TEncryptionProblem::epNone;
};

// Reads `Encrypt` (nil: not encrypted) into `Rec`. References inside the dictionary are resolved
// one level through `Lookup`, or through the owning table when no lookup is given.
TEncryptionReadResult ReadEncryptionDictionary(const TPDFDictionary* Encrypt, TSmartPDFEncryption& Rec,
                                               const TPDFRefLookup& Lookup = nullptr);

// The strength a record stands for (used for checking passwords and for SecurityInfo).
TSmartPDFEncryptionStrength StrengthOf(const TSmartPDFEncryption& Rec);

// A new encryption dictionary in `Table` for a record set up by the handler, in the fixed key
// order: /Filter /V /R [/Length] [/StrF /StmF /CF] /O /U [/OE /UE /Perms] /P, strings in hex.
TPDFDictionary* BuildEncryptionDictionary(TPDFStructure& Table, const TSmartPDFEncryption& Rec,
                                          TSmartPDFEncryptionStrength Strength);

}  // namespace tovel
