// File-level merging of the facade: two files, and a named list of files, through the
// object-level merge engine.
#include "document/Folio.h"
#include "document/FolioFileOperation.h"

namespace tovel {

int32_t TFolio::MergeFileList(const std::string& listName, const std::string& outputFileName) {
  TMergeContext ctx;
  const int32_t count = FileListCount(listName);
  // An empty or unknown list writes nothing, and its 0 is still passed through TakeEngineResult
  // with the untouched context.
  if (count == 0) return TakeEngineResult(0, ctx);
  std::vector<std::string> files;
  files.reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) files.push_back(FileListItem(listName, i));
  ctx.OnProgress = [this](int32_t percent) { ReportProgress(percent); };
  const int32_t merged =
      GuardFileOperation(ctx, ecWriteFailed, [&] { return ::MergeFileList(files, outputFileName, ctx); });
  // This runs even when the merge threw, because the guard catches the exception and returns 0.
  FinishProgress();
  return TakeEngineResult(merged, ctx);
}

// Same path as DecryptFile, with the global ::MergeFiles doing the work.
int32_t TFolio::MergeFiles(const std::string& firstFileName, const std::string& secondFileName,
                           const std::string& outputFileName) {
  return RunFileOperation(ecWriteFailed, [&](TMergeContext& ctx) {
    return ::MergeFiles(firstFileName, secondFileName, outputFileName, ctx);
  });
}

}  // namespace tovel
