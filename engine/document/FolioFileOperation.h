// The one boundary of the facade's file-level operations: whatever the merge engine raises while
// reading or writing files becomes an error code here and never reaches the caller.
#pragma once

#include <cstdint>

#include "document/FolioErrors.h"
#include "merge/FileMerge.h"

namespace tovel {

// Runs body (returning the operation's result); an exception gives 0, and a write failure (403)
// when the engine had not yet recorded a more precise code in ctx.
template <class TBody>
int32_t GuardFileOperation(TMergeContext& ctx, TBody&& body) {
  try {
    return body();
  } catch (...) {
    if (ctx.LastErrorCode == 0) ctx.LastErrorCode = ecWriteFailed;
    return 0;
  }
}

}  // namespace tovel
