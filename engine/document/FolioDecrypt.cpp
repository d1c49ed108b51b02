// File-level decryption of inputs protected by the standard security handler, through the
// merge engine's object-by-object copy.
#include "document/Folio.h"
#include "merge/FileDecrypt.h"

namespace tovel {

int32_t TFolio::DecryptFile(const std::string& inputFileName, const std::string& outputFileName,
                            const std::string& password) {
  FLastErrorCode = 0;
  TMergeContext ctx;
  int32_t result = 0;
  try {
    result = ::DecryptFile(inputFileName, outputFileName, password, ctx);
  } catch (...) {
    result = 0;
    if (ctx.LastErrorCode == 0) ctx.LastErrorCode = ecWriteFailed;
  }
  FLastErrorCode = result == 1 ? 0 : ctx.LastErrorCode;
  return result;
}

}  // namespace tovel
