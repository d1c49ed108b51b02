#pragma once
// The private folder of one merge job. It holds the decrypted copies of protected inputs and
// the engine's intermediate files, so only this user may read it: mode 0700, made by mkdtemp,
// files inside created exclusively with mode 0600 and without following symlinks. The folder and
// everything in it are removed when the job ends, whatever way it ends.
#include <string>

namespace tovel::app {

// Paths a running job must not leave behind if the process is told to stop (Ctrl-C, SIGTERM):
// its private folder with the copies of inputs in it. The command line removes them
// from its signal-handling thread before it exits. Thread-safe.
class TAbortCleanup {
public:
  static void Add(const std::string& path);
  static void Remove(const std::string& path);
  // Deletes every registered path from disk (folders with their contents).
  static void RemoveAll();
};

class TJobFolder {
public:
  // Creates a new folder "job-<pid>-XXXXXX" under base (default: JobFolderBase()).
  explicit TJobFolder(const std::string& base = JobFolderBase());
  ~TJobFolder();
  TJobFolder(const TJobFolder&) = delete;
  TJobFolder& operator=(const TJobFolder&) = delete;

  bool Valid() const { return !FPath.empty(); }
  const std::string& Path() const { return FPath; }  // ends in '/'
  // Creates an empty file named fileName (made unique) inside the folder; returns its path,
  // or empty on failure.
  std::string ReserveFile(const std::string& fileName);

  // $XDG_CACHE_HOME/tovel-pdf-merger, else ~/.cache/tovel-pdf-merger, else a per-user folder
  // under the system temporary folder; created with mode 0700 when missing.
  static std::string JobFolderBase();
  // Removes this user's job folders under base whose process no longer runs: a crashed job may
  // have left decrypted copies of protected files there. Returns how many were removed.
  static int RemoveStaleJobFolders(const std::string& base = JobFolderBase());

private:
  std::string FPath;
};

}  // namespace tovel::app
