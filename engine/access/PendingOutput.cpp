/*
 * Writes an output through an unnamed O_TMPFILE descriptor in the target's folder, or through a
 * hidden name from TemporaryName where that fails. The constructor opens it and sets its mode,
 * Write appends, and Commit or CommitNoReplace run Finish, which syncs, names and moves the file,
 * then syncs the folder. Finish takes the descriptor once, so the destructor closes only an
 * unfinished output and unlinks any named temporary left behind.
 */
#include "access/PendingOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace tovel {

namespace fs = std::filesystem;

namespace {

const char* const TempMarker = ".tovel-";

thread_local int GLastFailureErrno = 0;

void RecordFailure(int Error) {
  if (Error != 0) GLastFailureErrno = Error;
}

// ".<name>.tovel-<pid>-" followed by six random letters.
std::string TemporaryName(const std::string& Dir, const std::string& FileName) {
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 Random{std::random_device{}()};
  // sizeof counts the terminating zero, so the highest index is sizeof - 2, the last letter.
  std::uniform_int_distribution<int> Pick(0, sizeof Letters - 2);
  std::string Name = "." + FileName + TempMarker + std::to_string(::getpid()) + "-";
  for (int i = 0; i < 6; ++i) Name += Letters[Pick(Random)];
  return (fs::path(Dir) / Name).string();
}

bool ProcessRuns(long Pid) {
  if (Pid <= 0) return false;
  // kill with signal 0 only checks; EPERM means the process exists but belongs to another user, so
  // it counts as running.
  return ::kill(static_cast<pid_t>(Pid), 0) == 0 || errno == EPERM;
}

// Gives the unnamed file behind Fd the name Target; fails with EEXIST when Target exists.
bool LinkUnnamed(int Fd, const std::string& Target) {
  const std::string Self = "/proc/self/fd/" + std::to_string(Fd);
  if (::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Only a missing /proc path falls through; EEXIST and other errors go back to the caller with
  // errno intact.
  if (errno != ENOENT) return false;
  // Without /proc: the direct form, which needs a privilege most processes lack.
  return ::linkat(Fd, "", AT_FDCWD, Target.c_str(), AT_EMPTY_PATH) == 0;
}

void SyncFolder(const std::string& Dir) {
  const int Fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  ::fsync(Fd);
  ::close(Fd);
}

}  // namespace

TPendingOutput::TPendingOutput(const std::string& FinalName, TOutputMode Mode) : FFinal(FinalName) {
  const fs::path Target(FinalName);
  FDir = Target.has_parent_path() ? Target.parent_path().string() : std::string(".");
  FFd = ::open(FDir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (FFd < 0) {
    // No unnamed files on this file system: a hidden name that says whose it is.
    for (int Attempt = 0; Attempt < 100 && FFd < 0; ++Attempt) {
      std::string Candidate = TemporaryName(FDir, Target.filename().string());
      // O_EXCL makes a name collision fail with EEXIST instead of taking over another writer's
      // file, and O_NOFOLLOW refuses a symbolic link at that name.
      FFd = ::open(Candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (FFd >= 0)
        FTemp = std::move(Candidate);
      else if (errno != EEXIST)
        break;
    }
    if (FFd < 0) {
      RecordFailure(errno);
      return;
    }
  }
  if (Mode == omPrivate) return;
  struct stat St {};
  mode_t NewMode;
  if (::stat(FinalName.c_str(), &St) == 0) {
    NewMode = St.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    NewMode = 0666 & ~Mask;
  }
  ::fchmod(FFd, NewMode);
}

TPendingOutput::~TPendingOutput() {
  // Read first, because close and unlink below may change errno.
  const int Error = errno;  // a write that failed just before leaves its reason here
  if (FFd >= 0) {
    RecordFailure(Error);
    ::close(FFd);
  }
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
}

bool TPendingOutput::Write(std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t Written = ::write(FFd, Bytes.data(), Bytes.size());
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) {
      // A write of zero bytes would loop forever; it is reported as an I/O error instead.
      if (Written == 0) errno = EIO;
      return false;
    }
    Bytes.remove_prefix(static_cast<size_t>(Written));
  }
  return true;
}

bool TPendingOutput::Commit() { return Finish(true); }

bool TPendingOutput::CommitNoReplace() { return Finish(false); }

bool TPendingOutput::Finish(bool Replace) {
  const int Fd = FFd;
  // Cleared before any step can fail, so the destructor never closes this descriptor a second
  // time.
  FFd = -1;
  bool Ok = ::fsync(Fd) == 0;
  int Error = Ok ? 0 : errno;
  if (Ok && FTemp.empty()) {
    // Named at the final name when that is free, else beside it and then moved over it.
    Ok = LinkUnnamed(Fd, FFinal);
    // The final name is taken and replacing is allowed: link under a fresh hidden name, then
    // rename it over the target.
    if (!Ok && errno == EEXIST && Replace) {
      for (int Attempt = 0; Attempt < 100; ++Attempt) {
        const std::string Candidate = TemporaryName(FDir, fs::path(FFinal).filename().string());
        if (LinkUnnamed(Fd, Candidate)) {
          FTemp = Candidate;
          break;
        }
        if (errno != EEXIST) break;
      }
      Ok = !FTemp.empty() && ::rename(FTemp.c_str(), FFinal.c_str()) == 0;
    }
    if (!Ok) Error = errno;
  } else if (Ok) {
    Ok = Replace ? ::rename(FTemp.c_str(), FFinal.c_str()) == 0
                 : ::renameat2(AT_FDCWD, FTemp.c_str(), AT_FDCWD, FFinal.c_str(), RENAME_NOREPLACE) == 0;
    if (!Ok) Error = errno;
  }
  // A failed close still fails a commit that got this far, and its errno becomes the reported one.
  if (::close(Fd) != 0 && Ok) {
    Ok = false;
    Error = errno;
  }
  if (!Ok) {
    RecordFailure(Error);
    errno = Error;
    return false;  // the destructor removes a named temporary file
  }
  // Cleared so the destructor does not unlink the file that now has its final name.
  FTemp.clear();
  SyncFolder(FDir);
  return true;
}

int TPendingOutput::LastFailureErrno() { return GLastFailureErrno; }

void TPendingOutput::ClearLastFailureErrno() { GLastFailureErrno = 0; }

bool TPendingOutput::IsTemporaryName(const std::string& FileName) {
  return !FileName.empty() && FileName[0] == '.' && FileName.find(TempMarker) != std::string::npos;
}

int TPendingOutput::RemoveStale(const std::string& Folder) {
  DIR* Dir = ::opendir(Folder.empty() ? "." : Folder.c_str());
  if (!Dir) return 0;
  int Removed = 0;
  const size_t MarkerLength = std::char_traits<char>::length(TempMarker);
  while (dirent* Entry = ::readdir(Dir)) {
    const std::string Name = Entry->d_name;
    if (!IsTemporaryName(Name)) continue;
    // The last marker: a file name may itself contain the marker.
    const size_t At = Name.rfind(TempMarker);
    const char* PidText = Name.c_str() + At + MarkerLength;
    char* End = nullptr;
    const long Pid = std::strtol(PidText, &End, 10);
    // A name whose process id does not parse, or whose process still runs, is left alone.
    if (End == PidText || *End != '-' || ProcessRuns(Pid)) continue;
    struct stat St {};
    if (::fstatat(::dirfd(Dir), Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(St.st_mode) ||
        St.st_uid != ::getuid())
      continue;
    if (::unlinkat(::dirfd(Dir), Name.c_str(), 0) == 0) ++Removed;
  }
  ::closedir(Dir);
  return Removed;
}

}  // namespace tovel
