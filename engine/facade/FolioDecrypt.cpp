// File-level decryption of inputs protected by the standard security handler, through the
// merge engine's object-by-object copy.
#include "facade/Folio.h"

#include <sys/stat.h>

#include "access/ByteSource.h"
#include "facade/FolioFileOperation.h"
#include "merge/FileDecrypt.h"

namespace tovel {

int32_t TFolio::DecryptFile(const std::string& inputFileName, const std::string& outputFileName,
                            const std::string& password) {
  // DecryptFile does its work in the merge engine's DecryptFile. ecWriteFailed is the fallback
  // code handed to RunFileOperation, and the engine records its own failures in ctx.
  return RunFileOperation(ecWriteFailed, [&](TMergeContext& ctx) {
    return tovel::DecryptFile(inputFileName, outputFileName, password, ctx);
  });
}

int32_t TFolio::RewriteFile(const std::string& inputFileName, const std::string& outputFileName,
                            const std::string& password) {
  return RunFileOperation(ecCannotOpenInput, [&](TMergeContext& ctx) {
    // The whole document is loaded through the document model, so the repair scan can rebuild
    // cross-references the direct reader rejects. It is a local, so it is freed when the operation
    // ends and never joins FDocs.
    TPDFDocument doc;
    const TFPLLoadResult r = doc.LoadFromFile(inputFileName, password);
    if (r != lrOkay) {
      Fail(ctx, FolioCodeOf(r), FolioReasonOf(r), inputFileName);
      return 0;
    }
    // A protected file must grant assembly, either through owner rights or through its
    // permissions, before it is rewritten. This matches the merge's refusal with the same code.
    if (doc.GetEncrypted()) {
      if (!doc.Security().AssemblyAllowed()) {
        Fail(ctx, ecCannotOpenInput, "its permissions do not allow assembly", inputFileName);
        return 0;
      }
      // The security is removed before saving, so the output carries no encryption dictionary.
      doc.Decrypt();
    }
    if (!doc.SaveToFile(outputFileName)) {
      Fail(ctx, ecWriteFailed, "it cannot be written", outputFileName);
      return 0;
    }
    return 1;
  });
}

namespace {

// The file's identity, size and times: any write, truncation or replacement changes it.
std::string FileStamp(const std::string& fileName) {
  // A failed stat gives an empty stamp, and ProtectionOf treats an empty stamp as "do not cache".
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

}  // namespace

TInputProtection TFolio::ProtectionOf(const std::string& fileName, const std::string& password) {
  // Only answers for the empty password are cached. The stamp is taken before the query so that it
  // can be compared with a second stamp taken after it.
  const std::string stamp = password.empty() ? FileStamp(fileName) : std::string();
  if (!stamp.empty()) {
    const auto known = FKnownProtection.find(fileName);
    // A cached answer is reused only while the file's device, inode, size and both times are
    // unchanged.
    if (known != FKnownProtection.end() && known->second.Stamp == stamp) return known->second.Answer;
  }
  TInputProtection out;
  // A question, not an operation: it leaves the last error code alone, and a file it cannot
  // read reads as unreadable.
  TMergeContext ctx;
  // A local context is used, and TakeEngineResult is not called, so the facade's last error code
  // and cause stay as they were.
  const int32_t answered = GuardFileOperation(ctx, ecCannotOpenInput, [&] {
    const TFileProtection p = QueryFileProtection(fileName, password);
    out.Readable = p.Opened;
    // Every state other than spDecrypted counts as encrypted, spUnknownEncryption included.
    out.Encrypted = p.State != spDecrypted;
    out.UnknownEncryption = p.State == spUnknownEncryption;
    out.PasswordAccepted = p.PasswordAccepted;
    out.AsOwner = p.AsOwner;
    out.AssemblyAllowed = p.AssemblyAllowed;
    return 1;
  });
  // If the guard caught a failure, every field is reset to false, so the file reads as unreadable
  // and unencrypted.
  if (!answered) out = TInputProtection{};
  // The answer is stored only if the file did not change while it was being read; otherwise the
  // next call asks again.
  if (!stamp.empty() && stamp == FileStamp(fileName)) {
    // The growth of the cache is bounded by discarding all entries once it passes 100000, not by
    // evicting single ones.
    if (FKnownProtection.size() > 100000) FKnownProtection.clear();
    FKnownProtection[fileName] = {stamp, out};
  }
  return out;
}

int32_t TFolio::CanReadDirectly(const std::string& fileName, const std::string& password) {
  // Because this goes through ProtectionOf, it shares the cache for the empty password.
  return ProtectionOf(fileName, password).Readable ? 1 : 0;
}

}  // namespace tovel
