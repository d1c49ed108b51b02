// The one boundary of the facade's file-level operations: whatever the engine raises while
// reading or writing files becomes an error code and a cause here and never reaches the caller.
#pragma once

#include <cstdint>
#include <new>

#include "access/EngineFailure.h"
#include "access/PendingOutput.h"
#include "document/PDFDocument.h"
#include "facade/Folio.h"
#include "facade/FolioErrors.h"
#include "merge/FileMerge.h"

namespace tovel {

// Runs body (returning the operation's result, and recording its own failures in ctx). Whatever
// escapes it gives 0 and, unless the engine recorded a code first, is recorded in ctx: an engine
// failure with its own code and cause, anything else with fallbackCode. The cause also keeps the
// error number of an output that could not be written during the operation.
template <class TBody>
int32_t GuardFileOperation(TMergeContext& ctx, int32_t fallbackCode, TBody&& body) {
  TPendingOutput::ClearLastFailureErrno();
  const int32_t result = [&]() -> int32_t {
    try {
      return body();
    } catch (const TEngineFailure& failure) {
      if (ctx.LastErrorCode == 0) Fail(ctx, failure);
    } catch (const std::bad_alloc&) {
      if (ctx.LastErrorCode == 0) Fail(ctx, fallbackCode, "there is not enough memory");
    } catch (...) {
      if (ctx.LastErrorCode == 0) ctx.LastErrorCode = fallbackCode;
    }
    return 0;
  }();
  ctx.Cause.Errno = TPendingOutput::LastFailureErrno();
  return result;
}

template <class TBody>
int32_t TFolio::RunFileOperation(int32_t fallbackCode, TBody&& body) {
  TMergeContext ctx;
  const int32_t result = GuardFileOperation(ctx, fallbackCode, [&] { return body(ctx); });
  return TakeEngineResult(result, ctx);
}

// The one mapping from the document model's load results to facade codes, and the reason a
// message gives for each.
inline int32_t FolioCodeOf(TFPLLoadResult result) {
  switch (result) {
    case lrOkay: return ecNone;
    case lrWrongPassword: return ecBadPassword;
    default: return ecCannotOpenInput;
  }
}
inline const char* FolioReasonOf(TFPLLoadResult result) {
  switch (result) {
    case lrOkay: return "";
    case lrWrongPassword: return "the password is wrong";
    default: return "it is not a PDF file or is damaged beyond repair";
  }
}

// The handler's strength for the facade's numbers 0..4 (40-bit RC4, 128-bit RC4, 128-bit AES,
// 256-bit AES revision 5, revision 6); the number must have been checked.
inline TSmartPDFEncryptionStrength EncryptionStrengthOf(int32_t strength) {
  static constexpr TSmartPDFEncryptionStrength strengths[5] = {ssStd, ss128Bit, ssAES128Bit, ssAES256Bit,
                                                               ssAES256BitAcroX};
  return strengths[strength];
}

}  // namespace tovel
