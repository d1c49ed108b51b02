// File-level merging of the facade: two files, and a named list of files.
//
// The object-level merge engine is not linked into this build yet, so both operations refuse
// with a code instead of pretending: a caller that relies on the merged count sees 0.
#include "document/Folio.h"

namespace tovel {

int32_t TFolio::MergeFileList(const std::string& listName, const std::string& outputFileName) {
  FLastErrorCode = 0;
  (void)outputFileName;
  if (FileListCount(listName) == 0) return 0;
  FLastErrorCode = ecWriteFailed;
  return 0;
}

int32_t TFolio::MergeFiles(const std::string& firstFileName, const std::string& secondFileName,
                           const std::string& outputFileName) {
  FLastErrorCode = 0;
  (void)firstFileName;
  (void)secondFileName;
  (void)outputFileName;
  FLastErrorCode = ecWriteFailed;
  return 0;
}

}  // namespace tovel
