// File-level decryption through the direct-access reader and writer.
#include "merge/FileDecrypt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <new>

#include "access/ByteSource.h"
#include "access/ObjectPlacement.h"
#include "access/PendingOutput.h"
#include "access/SmartPDFReader.h"
#include "access/SmartPDFWriter.h"
#include "objects/PDFObjects.h"
#include "objects/PDFStreamData.h"
#include "objects/PDFText.h"
#include "security/SmartPDFInfo.h"

namespace tovel {

namespace fs = std::filesystem;

namespace {

// The scratch table is thrown away beyond this many objects, so memory stays bounded by one object
// at a time whatever the file's size.
constexpr int32_t kScratchLimit = 100;

bool SameFile(const std::string& A, const std::string& B) {
  std::error_code Ec;
  return fs::equivalent(A, B, Ec) && !Ec;
}

// Removes an existing output first, as the caller expects the name to be free afterwards; a file
// that is read-only, a folder, or the input itself is not ours to remove.
bool RemoveExistingOutput(const std::string& Output, const std::string& Input) {
  std::error_code Ec;
  if (!fs::exists(fs::symlink_status(Output, Ec))) return true;
  if (fs::is_directory(Output, Ec) || SameFile(Output, Input)) return false;
  if (::access(Output.c_str(), W_OK) != 0) return false;
  return ::unlink(Output.c_str()) == 0;
}

std::unique_ptr<TPDFByteSource> OpenInput(const std::string& Name) { return OpenFileBytes(Name); }

class TProgress {
public:
  explicit TProgress(const TMergeContext& Ctx) : FCtx(Ctx) {}
  void Report(int32_t Percent) {
    if (Percent == FLast || !FCtx.OnProgress) return;
    FLast = Percent;
    FCtx.OnProgress(Percent);
  }

private:
  const TMergeContext& FCtx;
  int32_t FLast = -1;
};

// Steps 10 to 12: every object 1..count that the file defines, decrypted unless it came out of an
// (already decrypted) object stream, then the input's trailer without /Encrypt.
void WriteDecrypted(TSmartPDFReader& Reader, TSmartPDFInfo& Info, TPDFWriteSink& Sink, TProgress& Progress) {
  TSmartPDFWriter Writer(Sink);
  Writer.New("1.4");
  auto Scratch = std::make_unique<TPDFStructure>();
  const int32_t Count = Reader.ObjectCount();
  int32_t Highest = 0;
  for (int32_t N = 1; N <= Count; ++N) {
    Progress.Report(static_cast<int32_t>(static_cast<int64_t>(N) * 100 / Count));
    // Numbers that no section defines, or defines as free, are left out of the new table rather
    // than written as "null" objects (the same thing to a reader): one entry with a huge number
    // in a damaged or hostile file would otherwise cost millions of objects of output.
    const char Type = Reader.Entry(N).T;
    if (Type == 0 || Type == 'f') continue;
    TPDFObject* Obj = Reader.GetObject(N, Scratch.get());
    const int32_t Gen = Reader.GetGenNum(N);
    Highest = N;
    if (Obj && !Reader.IsCompact(N)) Info.DecryptObject(Obj, N, Gen);
    if (const TPDFStream* S = ToStream(Obj)) {
      // Data delimited by "endstream" (a missing or wrong Length) goes out with its real size.
      MatchPDFStreamLength(*S->Dictionary(), S->Data().size(),
                           [&](const TPDFIndRef& R) { return Reader.GetObject(R.ObjNum(), nullptr); });
      // Stream data can be large: hand the writer the pieces instead of one joined copy.
      std::string Head = S->Dictionary()->Output();
      Writer.AddObjectParts(N, Gen, {Head, "stream\n", S->Data(), "\nendstream"});
    } else {
      Writer.AddObject(N, Gen, Obj ? Obj->Output() : std::string("null"));
    }
    if (Scratch->ObjectCount() > kScratchLimit) Scratch = std::make_unique<TPDFStructure>();
  }
  Progress.Report(100);
  // /Size covers the table actually written (free numbers past the last object are left out).
  Reader.TrailerDict()->AddNumber("Size", static_cast<double>(Highest) + 1);
  Writer.AddTrailer(Reader.TrailerDict()->Output(), 0);
}

}  // namespace

int32_t DecryptFile(const std::string& InputFileName, const std::string& OutputFileName, const std::string& Password,
                    TMergeContext& Ctx) {
  Ctx.LastErrorCode = mecNone;
  Ctx.Cause = {};
  std::unique_ptr<TPDFByteSource> Input = OpenInput(InputFileName);
  if (!Input) {
    Fail(Ctx, mecCannotOpen, "it cannot be opened", InputFileName);
    // The caller expects no file under the output name after a failure.
    RemoveExistingOutput(OutputFileName, InputFileName);
    return 0;
  }
  if (!RemoveExistingOutput(OutputFileName, InputFileName)) {
    Fail(Ctx, mecCannotDelete, "it cannot be replaced", OutputFileName);
    return 0;
  }
  // Private to its owner: the copy holds what the password protected.
  TPendingOutput Output(OutputFileName, TPendingOutput::omPrivate);
  if (!Output.Ok()) {
    Fail(Ctx, mecWriteFailed, "it cannot be created", OutputFileName);
    return 0;
  }
  try {
    TFdWriteSink Sink(Output.Fd());
    if (DecryptSource(*Input, Sink, Password, Ctx) != 1) {
      Ctx.Cause.File = InputFileName;  // the source's failures concern the input
      return 0;
    }
    Sink.Flush();
    if (!Output.Commit()) {
      Fail(Ctx, mecWriteFailed, "it cannot be written", OutputFileName);
      return 0;
    }
    return 1;
  } catch (const TEngineFailure& Failure) {
    Fail(Ctx, mecWriteFailed, Failure.what(), Failure.File().empty() ? OutputFileName : Failure.File());
  } catch (const std::exception& Failure) {
    Fail(Ctx, mecWriteFailed, Failure.what(), OutputFileName);
  }
  return 0;
}

int32_t DecryptSource(TPDFByteSource& Input, TPDFWriteSink& Output, const std::string& Password, TMergeContext& Ctx) {
  TSmartPDFReader Reader(Input);
  if (Ctx.IDSource) Reader.SetIDSource(Ctx.IDSource);
  if (Reader.ErrorCode() != recNone || !Reader.TrailerDict()) {
    Fail(Ctx, mecBadStructure, "its header or cross-reference table cannot be read");
    return 0;
  }
  const std::u16string Wide = Utf8ToUtf16(Password);
  auto Info = TSmartPDFInfo::ForReader(Reader, Wide);
  if (Info->Encrypted() != spEncrypted) {
    Fail(Ctx, decNotEncrypted, "it is not encrypted with the standard security handler");
    return 0;
  }
  if (!Info->CheckPassword(Wide) || !Info->SetPassword(Wide)) {
    Fail(Ctx, decBadPassword, "the password is wrong");
    return 0;
  }
  Reader.FixTrailer();
  Reader.TrailerDict()->DeleteEntryByKeyName("Encrypt");
  TProgress Progress(Ctx);
  WriteDecrypted(Reader, *Info, Output, Progress);
  return 1;
}

TFileProtection QueryFileProtection(const std::string& FileName, const std::string& Password) {
  TFileProtection Result;
  std::unique_ptr<TPDFByteSource> Input = OpenInput(FileName);
  if (!Input) return Result;
  try {
    TSmartPDFReader Reader(*Input);
    if (Reader.ErrorCode() != recNone || !Reader.TrailerDict()) return Result;
    // A table that reads but whose offsets lead elsewhere (or to 0) is no use to the direct
    // reader either: such a file must take the repair scan.
    if (FirstMisplacedObject(Reader, *Input, true)) return Result;
    Result.Opened = true;
    auto Info = TSmartPDFInfo::ForReader(Reader, Utf8ToUtf16(Password));
    const TSmartPDFCrypt& Crypt = Info->Crypt();
    Result.State = Crypt.State();
    Result.Problem = Crypt.Problem();
    if (Crypt.State() == spDecrypted) {
      Result.PasswordAccepted = Result.AssemblyAllowed = true;
      return Result;
    }
    Result.PasswordAccepted = Crypt.PasswordAccepted();
    Result.AsOwner = Crypt.AcceptedAsOwner();
    Result.AssemblyAllowed = Crypt.AssemblyAllowed();
  } catch (const std::exception&) {
    Result.Opened = false;
  }
  return Result;
}

}  // namespace tovel
