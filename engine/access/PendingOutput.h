// A new output file written beside its final name and renamed over it only when complete, so an
// existing file is never replaced by a partial one and a failed write leaves nothing behind. The
// rename stays within one file system because the temporary file sits in the same folder.
#pragma once

#include <string>

class TPendingOutput {
public:
  enum TOutputMode {
    omLikeTarget,  // the mode of the file it replaces, else the usual mode of a new file
    omPrivate,     // readable by the owner only (0600): for decrypted copies of protected files
  };

  explicit TPendingOutput(const std::string& FinalName, TOutputMode Mode = omLikeTarget);
  ~TPendingOutput();
  TPendingOutput(const TPendingOutput&) = delete;
  TPendingOutput& operator=(const TPendingOutput&) = delete;

  bool Ok() const { return FFd >= 0; }
  int Fd() const { return FFd; }
  // Flushes to disk, closes and moves the file into place; false when any step fails (the
  // temporary file is then removed by the destructor).
  bool Commit();

private:
  std::string FFinal;
  std::string FTemp;
  int FFd = -1;
};
