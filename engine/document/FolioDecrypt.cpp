// File-level decryption of inputs protected by the standard security handler, through the
// merge engine's object-by-object copy.
#include "access/ByteSource.h"
#include "document/Folio.h"
#include "document/FolioFileOperation.h"
#include "merge/FileDecrypt.h"

namespace tovel {

// The work is done by the merge engine's global ::DecryptFile; the scope qualifier stops this
// member, which has the same name, from calling itself.
int32_t TFolio::DecryptFile(const std::string& inputFileName, const std::string& outputFileName,
                            const std::string& password) {
  return RunFileOperation(ecWriteFailed, [&](TMergeContext& ctx) {
    return ::DecryptFile(inputFileName, outputFileName, password, ctx);
  });
}

// Unlike DecryptFile, this loads the whole document, decrypts it in memory and saves it as a new
// file. It returns 1 on success and 0 after Fail has recorded the code and reason in ctx.
int32_t TFolio::RewriteFile(const std::string& inputFileName, const std::string& outputFileName,
                            const std::string& password) {
  return RunFileOperation(ecCannotOpenInput, [&](TMergeContext& ctx) {
    TPDFDocument doc;
    const TFPLLoadResult r = doc.LoadFromFile(inputFileName, password);
    if (r != lrOkay) {
      Fail(ctx, FolioCodeOf(r), FolioReasonOf(r), inputFileName);
      return 0;
    }
    // Only encrypted input is checked for the assembly permission; a plain document goes straight
    // to saving.
    if (doc.GetEncrypted()) {
      if (!doc.Security().AssemblyAllowed()) {
        Fail(ctx, ecCannotOpenInput, "its permissions do not allow assembly", inputFileName);
        return 0;
      }
      // SaveBody encrypts every object while GetEncrypted holds, so the document is decrypted
      // before it is saved.
      doc.Decrypt();
    }
    // SaveToFile writes beside the target and renames when complete, so a failed save leaves no
    // partial output.
    if (!doc.SaveToFile(outputFileName)) {
      Fail(ctx, ecWriteFailed, "it cannot be written", outputFileName);
      return 0;
    }
    return 1;
  });
}

TInputProtection TFolio::ProtectionOf(const std::string& fileName, const std::string& password) {
  TInputProtection out;
  // A question, not an operation: it leaves the last error code alone, and a file it cannot
  // read reads as unreadable.
  TMergeContext ctx;
  const int32_t answered = GuardFileOperation(ctx, ecCannotOpenInput, [&] {
    const TFileProtection p = QueryFileProtection(fileName, password);
    out.Readable = p.Opened;
    // Any state other than spDecrypted counts as encrypted, including unknown encryption.
    out.Encrypted = p.State != spDecrypted;
    out.UnknownEncryption = p.State == spUnknownEncryption;
    out.PasswordAccepted = p.PasswordAccepted;
    out.AsOwner = p.AsOwner;
    out.AssemblyAllowed = p.AssemblyAllowed;
    return 1;
  });
  // When the guard returns 0, every field goes back to its default, so a throw halfway through the
  // fill leaves no mix of answers.
  if (!answered) out = TInputProtection{};
  return out;
}

int32_t TFolio::CanReadDirectly(const std::string& fileName, const std::string& password) {
  return ProtectionOf(fileName, password).Readable ? 1 : 0;
}

}  // namespace tovel
