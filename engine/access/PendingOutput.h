// A new output file written beside its final name and moved over it only when complete, so an
// existing file is never replaced by a partial one and a failed write leaves nothing behind. It is
// how every file the program writes is put in place: merged, decrypted, repaired and saved PDFs,
// and the application's profiles; its mode is that of the file it replaces, else the usual mode
// of a new file (0666 less the umask), or the owner's alone for private files.
//
// The file is written without a name where the file system allows it (O_TMPFILE): a process that
// is killed while writing, even with SIGKILL, leaves nothing, since the kernel frees a file that
// has no name when its last descriptor closes. Commit gives it a name only once it is complete and
// on disk. Where unnamed files are not supported, the temporary file gets a hidden name that
// carries the writer's process id (".<name>.tovel-<pid>-XXXXXX"), so RemoveStale can tell a
// leftover of a process that is gone from the file of a writer that still runs.
#pragma once

#include <string>
#include <string_view>

namespace tovel {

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
  // Writes all of Bytes at the current end; false with errno when a write fails.
  bool Write(std::string_view Bytes);
  // Flushes to disk, names the file and moves it into place (replacing the final name), then
  // flushes the folder so the new name survives a power cut; false when any step fails (the data
  // is then dropped: the temporary file has no name, or the destructor removes it).
  bool Commit();
  // Like Commit, but fails with errno EEXIST instead of replacing a file that has the final name.
  bool CommitNoReplace();

  // The errno of the last failure of a pending output in this thread: of a failed Commit, or the
  // one in effect when an output was abandoned uncommitted (a write that failed with ENOSPC, for
  // example). 0 when none failed yet. Lets a caller tell a full disk from other failures.
  static int LastFailureErrno();
  // Forgets that errno, before an operation whose failure the caller means to explain.
  static void ClearLastFailureErrno();
  // Removes, in Folder, the hidden temporary files of pending outputs whose process no longer runs
  // and that belong to this user. Returns how many were removed.
  static int RemoveStale(const std::string& Folder);
  // Whether a file name is that of a pending output's temporary file (any process).
  static bool IsTemporaryName(const std::string& FileName);

private:
  bool Finish(bool Replace);

  std::string FFinal;
  std::string FTemp;  // empty when the file has no name
  std::string FDir;
  int FFd = -1;
};

}  // namespace tovel
