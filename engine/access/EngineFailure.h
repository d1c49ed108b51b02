#pragma once
// The engine's one failure type and the codes of file-level failures.
//
// Inside the engine a failure that ends a file-level operation is raised as a TEngineFailure that
// carries its code and its cause (which file, and why); the facade's one guard turns it into the
// code callers read and keeps the cause, so a message can name the file and the reason. The codes
// are listed once here: the merge, decryption and the facade take theirs from this list.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace tovel {

enum TEngineErrorCode : int32_t {
  eecNone = 0,
  eecCannotOpen = 401,    // an input could not be opened or read
  eecCannotDelete = 402,  // an existing output could not be replaced
  eecWriteFailed = 403,   // the output could not be written (or the inputs not joined)
  eecBadPassword = 404,   // the password does not open the file
  eecNotEncrypted = 405,  // the file is not encrypted with a handler we can open
  eecBadStructure = 409,  // the file's header or cross-reference chain cannot be read
  eecEncrypted = 410,     // an input of the merge is encrypted
};

// Which file a failure concerns (empty when none in particular, or the output) and why, in words
// for a message ("it changed while it was being merged"), with the system's error number of a
// write of the output that failed (a full disk is ENOSPC), 0 when none did. The one record a
// caller explains a failed file-level operation from.
struct TFailureCause {
  std::string File;
  std::string Reason;
  int Errno = 0;
  bool Empty() const { return File.empty() && Reason.empty(); }
};

class TEngineFailure : public std::runtime_error {
public:
  TEngineFailure(int32_t Code, const std::string& Reason, std::string File = {})
      : std::runtime_error(Reason), FCode(Code), FFile(std::move(File)) {}
  int32_t Code() const noexcept { return FCode; }
  const std::string& File() const noexcept { return FFile; }
  TFailureCause Cause() const { return {FFile, what()}; }

private:
  int32_t FCode;
  std::string FFile;
};

}  // namespace tovel
