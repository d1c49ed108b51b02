// File-level merging of the facade: two files, and a named list of files, through the
// object-level merge engine.
#include "document/Folio.h"
#include "merge/FileMerge.h"

namespace tovel {

int32_t TFolio::MergeFileList(const std::string& listName, const std::string& outputFileName) {
  FLastErrorCode = 0;
  const int32_t count = FileListCount(listName);
  if (count == 0) return 0;
  std::vector<std::string> files;
  files.reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) files.push_back(FileListItem(listName, i));
  TMergeContext ctx;
  ctx.OnProgress = [this](int32_t percent) { ReportProgress(percent); };
  int32_t merged = 0;
  try {
    merged = ::MergeFileList(files, outputFileName, ctx);
  } catch (...) {
    merged = 0;
    if (ctx.LastErrorCode == 0) ctx.LastErrorCode = ecWriteFailed;
  }
  FinishProgress();
  FLastErrorCode = ctx.LastErrorCode;
  return merged;
}

int32_t TFolio::MergeFiles(const std::string& firstFileName, const std::string& secondFileName,
                           const std::string& outputFileName) {
  FLastErrorCode = 0;
  TMergeContext ctx;
  int32_t result = 0;
  try {
    result = ::MergeFiles(firstFileName, secondFileName, outputFileName, ctx);
  } catch (...) {
    result = 0;
    if (ctx.LastErrorCode == 0) ctx.LastErrorCode = ecWriteFailed;
  }
  FLastErrorCode = ctx.LastErrorCode;
  return result;
}

}  // namespace tovel
