// File-level merging: opening inputs, writing the output safely, copying whole files.
#include "merge/FileMerge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <new>

#include "access/ByteSource.h"
#include "access/PendingOutput.h"
#include "access/SmartPDFWriter.h"

namespace tovel {

namespace fs = std::filesystem;

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Whether an existing file could be removed or replaced: not a folder, writable, in a folder where
// names may be changed.
bool CanReplace(const std::string& name) {
  std::error_code ec;
  if (fs::is_directory(name, ec)) return false;
  if (::access(name.c_str(), W_OK) != 0) return false;
  const fs::path p(name);
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

TSourceOpener FileOpener(const std::string& name) {
  return [name]() -> std::unique_ptr<TPDFByteSource> { return OpenFileBytes(name); };
}

}  // namespace

bool MergeFileExists(const std::string& FileName) {
  std::error_code ec;
  return fs::exists(FileName, ec) && !fs::is_directory(FileName, ec);
}

bool CanOpenForReadWrite(const std::string& FileName) {
  const int fd = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool CopyWholeFile(const std::string& SourceFileName, const std::string& DestFileName, const TMergeExtras* Rules) {
  if (!MergeFileExists(SourceFileName)) return false;
  const int in = ::open(SourceFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool ok = false;
  {
    TPendingOutput out(DestFileName);
    if (out.Ok()) {
      try {
        TFdWriteSink sink(out.Fd());
        std::string buf(1 << 20, '\0');
        uint64_t copied = 0;
        while (true) {
          const ssize_t n = ::read(in, buf.data(), buf.size());
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) throw TPDFWriteError("read failed");
          if (n == 0) break;
          sink.Write(std::string_view(buf.data(), static_cast<size_t>(n)));
          copied += static_cast<uint64_t>(n);
        }
        sink.Flush();
        struct stat st {};
        ok = ::fstat(in, &st) == 0 && static_cast<uint64_t>(st.st_size) == copied &&
             (!Rules || !Rules->ApproveCommit || Rules->ApproveCommit()) &&
             (Rules && !Rules->ReplaceExisting ? out.CommitNoReplace() : out.Commit());
      } catch (const TPDFWriteError&) {
        ok = false;
      }
    }
  }
  ::close(in);
  return ok;
}

namespace {

// Runs the merge of Inputs into OutputFileName through a pending output. Returns the merged count
// (see MergeSources); 0 with 403 when writing fails.
int32_t MergeIntoFile(const std::vector<TSourceOpener>& inputs, const std::vector<std::string>& names,
                      const std::string& outputFileName, TMergeContext& ctx) {
  TPendingOutput out(outputFileName);
  if (!out.Ok()) {
    Fail(ctx, mecWriteFailed, "it cannot be created", outputFileName);
    return 0;
  }
  try {
    TFdWriteSink sink(out.Fd());
    const int32_t merged = MergeSources(inputs, names, sink, ctx);
    if (merged != static_cast<int32_t>(inputs.size())) return merged;
    sink.Flush();
    const TMergeExtras* extras = ctx.Extras;
    if (extras && extras->ApproveCommit && !extras->ApproveCommit()) {
      Fail(ctx, mecWriteFailed, "it was not approved", outputFileName);
      return 0;
    }
    if (!(extras && !extras->ReplaceExisting ? out.CommitNoReplace() : out.Commit())) {
      Fail(ctx, mecWriteFailed, "it cannot be written", outputFileName);
      return 0;
    }
    return merged;
  } catch (const TEngineFailure& failure) {
    Fail(ctx, failure);
    // A write error names no file: it is the output's.
    if (ctx.Cause.File.empty()) ctx.Cause.File = outputFileName;
  } catch (const std::bad_alloc&) {
    Fail(ctx, mecWriteFailed, "there is not enough memory");
  }
  return 0;
}

}  // namespace

int32_t MergeFiles(const std::string& FirstFileName, const std::string& SecondFileName,
                   const std::string& OutputFileName, TMergeContext& Ctx) {
  // Both inputs must open before anything else happens.
  for (const std::string& name : {FirstFileName, SecondFileName})
    if (!FileOpener(name)()) {
      Fail(Ctx, mecCannotOpen, "it cannot be opened", name);
      return 0;
    }
  if (MergeFileExists(OutputFileName) || fs::is_directory(OutputFileName)) {
    // An output that is one of the inputs cannot be replaced while it is being read.
    if (!CanReplace(OutputFileName) || SameFile(OutputFileName, FirstFileName) ||
        SameFile(OutputFileName, SecondFileName)) {
      Fail(Ctx, mecCannotDelete, "it cannot be replaced", OutputFileName);
      return 0;
    }
    Ctx.LastErrorCode = 0;
  }
  const int32_t merged = MergeIntoFile({FileOpener(FirstFileName), FileOpener(SecondFileName)},
                                       {FirstFileName, SecondFileName}, OutputFileName, Ctx);
  return merged == 2 ? 1 : 0;
}

int32_t MergeFileList(const std::vector<std::string>& FileNames, const std::string& OutputFileName,
                      TMergeContext& Ctx) {
  std::error_code ec;
  if (fs::exists(OutputFileName, ec) && (fs::is_directory(OutputFileName, ec) || !CanOpenForReadWrite(OutputFileName)))
    return 0;
  if (FileNames.empty()) return 0;
  auto withoutPages = [](const std::string& name) {
    const std::unique_ptr<TPDFByteSource> source = OpenFileBytes(name);
    return source && HasNoPages(*source);
  };
  if (FileNames.size() == 1 && !(Ctx.Extras && Ctx.Extras->ChangesContent()) && !withoutPages(FileNames[0])) {
    const bool ok = CopyWholeFile(FileNames[0], OutputFileName, Ctx.Extras);
    if (ok && Ctx.OnProgress) Ctx.OnProgress(100);
    return ok ? 1 : 0;
  }
  // An input may name the output itself: inputs are read from the old file, and the new one
  // replaces it only when complete.
  std::vector<TSourceOpener> inputs;
  inputs.reserve(FileNames.size());
  for (const std::string& name : FileNames) inputs.push_back(FileOpener(name));
  const int32_t merged = MergeIntoFile(inputs, FileNames, OutputFileName, Ctx);
  if (Ctx.OnProgress) Ctx.OnProgress(100);
  return merged;
}

}  // namespace tovel
