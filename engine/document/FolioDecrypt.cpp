// File-level decryption of inputs protected by the standard security handler, through the
// merge engine's object-by-object copy.
#include "document/Folio.h"
#include "document/FolioFileOperation.h"
#include "merge/FileDecrypt.h"

namespace tovel {

int32_t TFolio::DecryptFile(const std::string& inputFileName, const std::string& outputFileName,
                            const std::string& password) {
  FLastErrorCode = 0;
  TMergeContext ctx;
  const int32_t result =
      GuardFileOperation(ctx, [&] { return ::DecryptFile(inputFileName, outputFileName, password, ctx); });
  FLastErrorCode = result == 1 ? 0 : ctx.LastErrorCode;
  return result;
}

int32_t TFolio::RewriteFile(const std::string& inputFileName, const std::string& outputFileName,
                            const std::string& password) {
  FLastErrorCode = 0;
  try {
    TPDFDocument doc;
    const TFPLLoadResult r = doc.LoadFromFile(inputFileName, password);
    if (r != lrOkay) {
      FLastErrorCode = r == lrWrongPassword ? ecBadPassword : ecCannotOpenInput;
      return 0;
    }
    if (doc.GetEncrypted()) {
      if (!doc.Security().AssemblyAllowed()) {
        FLastErrorCode = ecCannotOpenInput;
        return 0;
      }
      doc.Decrypt();
    }
    if (!doc.SaveToFile(outputFileName)) {
      FLastErrorCode = ecWriteFailed;
      return 0;
    }
    return 1;
  } catch (...) {
    FLastErrorCode = ecCannotOpenInput;
    return 0;
  }
}

TInputProtection TFolio::ProtectionOf(const std::string& fileName, const std::string& password) {
  TInputProtection out;
  try {
    const TFileProtection p = QueryFileProtection(fileName, password);
    out.Readable = p.Opened;
    out.Encrypted = p.State != spDecrypted;
    out.UnknownEncryption = p.State == spUnknownEncryption;
    out.PasswordAccepted = p.PasswordAccepted;
    out.AsOwner = p.AsOwner;
    out.AssemblyAllowed = p.AssemblyAllowed;
  } catch (...) {
    out = TInputProtection{};
  }
  return out;
}

int32_t TFolio::CanReadDirectly(const std::string& fileName, const std::string& password) {
  return ProtectionOf(fileName, password).Readable ? 1 : 0;
}

}  // namespace tovel
