// File-level decryption of inputs protected by the standard security handler.
//
// The security handler is not linked into this build yet: every request is refused with
// "could not be read", and nothing is written.
#include "document/Folio.h"

#include <sys/stat.h>

namespace tovel {

int32_t TFolio::DecryptFile(const std::string& inputFileName, const std::string& outputFileName,
                            const std::string& password) {
  FLastErrorCode = 0;
  (void)outputFileName;
  (void)password;
  struct stat st{};
  FLastErrorCode = (::stat(inputFileName.c_str(), &st) == 0) ? ecCannotOpenInput : ecFileNotFound;
  return 0;
}

}  // namespace tovel
