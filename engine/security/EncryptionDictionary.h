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

// What a file encrypted at Strength asks of the rest of the file, for the document model and the
// merge alike: the least header version ("1.6" for 128-bit AES, "1.7" for 256-bit AES; empty
// when any will do), and for revision 6 the catalog's announcement of extension level 8 of 1.7
// (a direct /Extensions dictionary made in Table, replacing the catalog's own).
const char* VersionNeededFor(TSmartPDFEncryptionStrength Strength);
void AnnounceExtensionOf(TSmartPDFEncryptionStrength Strength, TPDFStructure& Table, TPDFDictionary& Root);

}  // namespace tovel
