// File-level decryption: an unencrypted copy of a PDF file protected by the standard security
// handler, written object by object through the direct-access reader and writer, so a file of any
// size is decrypted without loading it.
//
// The merge refuses encrypted inputs (410); the merge job first decrypts every protected input
// into its private folder with DecryptFile and merges the copy.
#pragma once

#include <cstdint>
#include <string>

#include "merge/FileMerge.h"
#include "security/SecurityTypes.h"

namespace tovel {

// Codes DecryptFile leaves in TMergeContext::LastErrorCode besides the merge's 401, 402, 403, 409.
enum TDecryptErrorCode : int32_t {
  decBadPassword = eecBadPassword,    // neither the user nor the owner password
  decNotEncrypted = eecNotEncrypted,  // no encryption dictionary, or one we cannot open
                                      // (unknown handler, unsupported revision, malformed values)
};

// Writes the decrypted copy of InputFileName to OutputFileName. `Password` is UTF-8 and may be
// empty (files protected by an owner password only open with it). Returns 1 when the copy was
// written; otherwise 0 with Ctx.LastErrorCode: 401 the input cannot be opened, 402 an existing
// output cannot be replaced (it is left untouched), 403 writing failed, 404 wrong password, 405 not
// encrypted with the standard handler, 409 unreadable header or cross-reference chain.
//
// A failure leaves no output file behind. The copy is created readable by its owner only: it holds
// what the password protected.
int32_t DecryptFile(const std::string& InputFileName, const std::string& OutputFileName, const std::string& Password,
                    TMergeContext& Ctx);

// The same from a byte source into a sink (no files): 1, or 0 with 404, 405 or 409. A write error
// raises TPDFWriteError; the caller owns what was written so far.
class TPDFByteSource;
class TPDFWriteSink;
int32_t DecryptSource(TPDFByteSource& Input, TPDFWriteSink& Output, const std::string& Password, TMergeContext& Ctx);

// What a password gives on a file, without writing anything: for the merge job, which must know
// whether an input needs a password at all, and whether the password it has grants document
// assembly (merging the pages elsewhere) or only user rights that forbid it.
struct TFileProtection {
  bool Opened = false;  // the file opened, its cross-reference chain was read and every
                        // in-use entry leads to its object's "n g obj" header
  TSmartPDFEncryptionState State = spDecrypted;
  TEncryptionProblem Problem = TEncryptionProblem::epNone;
  bool PasswordAccepted = false;  // always true for an unencrypted file
  bool AsOwner = false;
  bool AssemblyAllowed = false;  // owner rights, or the permissions allow assembly
};
TFileProtection QueryFileProtection(const std::string& FileName, const std::string& Password);

}  // namespace tovel
