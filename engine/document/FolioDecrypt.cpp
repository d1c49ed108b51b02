// File-level decryption of inputs protected by the standard security handler, through the
// merge engine's object-by-object copy.
#include <fstream>
#include <iterator>

#include "access/ByteSource.h"
#include "access/ObjectPlacement.h"
#include "access/SmartPDFReader.h"
#include "document/Folio.h"
#include "document/FolioFileOperation.h"
#include "merge/FileDecrypt.h"

namespace tovel {

namespace {

// Whether the file's cross-reference chain reads but misleads: an in-use entry leads to another
// object, or to nothing. The loader trusts a chain that reads, so such a file would be rewritten
// with the wrong objects (blank pages) unless it is loaded through the repair scan.
bool ChainMisleads(const std::string& fileName) {
  const std::unique_ptr<TMappedFileSource> source = TMappedFileSource::Open(fileName);
  if (!source) return false;
  TSmartPDFReader reader(*source);
  return reader.ErrorCode() == TSmartPDFErrorCode::ecNone && FirstMisplacedObject(reader, *source, true) != 0;
}

// The loader enters its repair scan when it finds no chain: the file's bytes with every
// "startxref" keyword blanked have none, and every object is then found by its own header.
TFPLLoadResult LoadThroughScan(TPDFDocument& doc, const std::string& fileName, const std::string& password) {
  std::ifstream in(fileName, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return lrError;
  constexpr std::string_view keyword = "startxref";
  for (size_t at = bytes.find(keyword); at != std::string::npos; at = bytes.find(keyword, at + keyword.size()))
    bytes.replace(at, keyword.size(), keyword.size(), ' ');
  return doc.LoadFromString(std::move(bytes), password);
}

}  // namespace

int32_t TFolio::DecryptFile(const std::string& inputFileName, const std::string& outputFileName,
                            const std::string& password) {
  return RunFileOperation(ecWriteFailed, [&](TMergeContext& ctx) {
    return ::DecryptFile(inputFileName, outputFileName, password, ctx);
  });
}

int32_t TFolio::RewriteFile(const std::string& inputFileName, const std::string& outputFileName,
                            const std::string& password) {
  return RunFileOperation(ecCannotOpenInput, [&](TMergeContext& ctx) {
    TPDFDocument doc;
    const TFPLLoadResult r = ChainMisleads(inputFileName) ? LoadThroughScan(doc, inputFileName, password)
                                                          : doc.LoadFromFile(inputFileName, password);
    if (r != lrOkay) {
      Fail(ctx, FolioCodeOf(r), FolioReasonOf(r), inputFileName);
      return 0;
    }
    if (doc.GetEncrypted()) {
      if (!doc.Security().AssemblyAllowed()) {
        Fail(ctx, ecCannotOpenInput, "its permissions do not allow assembly", inputFileName);
        return 0;
      }
      doc.Decrypt();
    }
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
    out.Encrypted = p.State != spDecrypted;
    out.UnknownEncryption = p.State == spUnknownEncryption;
    out.PasswordAccepted = p.PasswordAccepted;
    out.AsOwner = p.AsOwner;
    out.AssemblyAllowed = p.AssemblyAllowed;
    return 1;
  });
  if (!answered) out = TInputProtection{};
  return out;
}

int32_t TFolio::CanReadDirectly(const std::string& fileName, const std::string& password) {
  return ProtectionOf(fileName, password).Readable ? 1 : 0;
}

}  // namespace tovel
