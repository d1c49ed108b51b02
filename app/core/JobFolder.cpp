/*
 * Keeps the private working folders of merge jobs under one per-user base. A job folder is named
 * with the creating process's id, made by mkdtemp and recorded in a process-wide, mutex-guarded
 * set, so that TAbortCleanup::RemoveAll can delete it from another thread. The destructor removes
 * the tree and takes it off the set. RemoveStaleJobFolders reads the process id back from each
 * folder name and deletes the folders whose process is gone.
 */
#include "JobFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "Files.h"

namespace tovel::app {

namespace {

const char* const JobPrefix = "job-";

// A folder of ours: a real folder (not a symlink someone planted), owned by this user, closed
// to everyone else.
bool EnsurePrivateFolder(const std::string& path) {
  // An existing path is accepted here and checked below, since mkdir leaves it as it was.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat is used, not stat, so a symlink fails S_ISDIR and a planted link is never taken as the
  // folder.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  // Any group or other bit (mode & 0077) is cleared by resetting the mode to 0700.
  if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);  // never follows symlinks inside
}

bool ProcessRuns(long pid) {
  // kill with 0 or a negative pid addresses process groups, not one process, so those values count
  // as not running.
  if (pid <= 0) return false;
  // Signal 0 only probes. EPERM means the process exists but belongs to another user, so it counts
  // as running.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

namespace {
std::mutex& AbortMutex() {
  // Function-local statics are built on first use, so Add works however early it is first called.
  static std::mutex m;
  return m;
}
std::set<std::string>& AbortPaths() {
  static std::set<std::string> paths;
  return paths;
}
}  // namespace

void TAbortCleanup::Add(const std::string& path) {
  std::lock_guard lock(AbortMutex());
  AbortPaths().insert(path);
}

void TAbortCleanup::Remove(const std::string& path) {
  std::lock_guard lock(AbortMutex());
  AbortPaths().erase(path);
}

void TAbortCleanup::RemoveAll() {
  std::lock_guard lock(AbortMutex());
  // Holding the lock keeps a destructor's Remove from changing the set while it is walked.
  for (const auto& path : AbortPaths()) RemoveTree(path);
  AbortPaths().clear();
}

std::string TJobFolder::JobFolderBase() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::vector<std::string> candidates;
  // Only absolute values are used; a relative one would depend on the working folder.
  if (cache && *cache == '/') candidates.push_back(std::string(cache) + "/tovel-pdf-merger");
  if (home && *home == '/') candidates.push_back(std::string(home) + "/.cache/tovel-pdf-merger");
  const char* tmp = std::getenv("TMPDIR");
  const std::string tmpDir = (tmp && *tmp == '/') ? std::string(tmp) : std::string("/tmp");
  candidates.push_back(WithTrailingSeparator(tmpDir) + "tovel-pdf-merger-" + std::to_string(::getuid()));
  for (const auto& candidate : candidates) {
    // Parents such as ~/.cache may be missing. They are created here, and only the last folder is
    // made private.
    CreateFolders(FolderOf(candidate));
    if (EnsurePrivateFolder(candidate)) return candidate;
  }
  return {};
}

TJobFolder::TJobFolder(const std::string& base) {
  if (base.empty() || !EnsurePrivateFolder(base)) return;
  // The process id in the name lets RemoveStaleJobFolders tell whether the owner still runs.
  std::string pattern = WithTrailingSeparator(base) + JobPrefix + std::to_string(::getpid()) + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp rewrites the Xs in place, hence the writable, NUL-ended copy.
  if (::mkdtemp(buffer.data())) FPath = WithTrailingSeparator(buffer.data());  // mode 0700
  if (Valid()) TAbortCleanup::Add(FPath);
}

TJobFolder::~TJobFolder() {
  if (!Valid()) return;
  RemoveTree(FPath);
  TAbortCleanup::Remove(FPath);
}

std::string TJobFolder::ReserveFile(const std::string& fileName) {
  if (!Valid() || fileName.empty()) return {};
  const std::string first = FPath + fileName;
  for (int n = 0; n < 10000; ++n) {
    const std::string candidate = n == 0 ? first : NumberedName(first, n);
    // O_EXCL fails with EEXIST when the name is taken, and only that error moves on to the next
    // numbered name; any other error stops the search.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

int TJobFolder::RemoveStaleJobFolders(const std::string& base) {
  if (base.empty()) return 0;
  DIR* dir = ::opendir(base.c_str());
  if (!dir) return 0;
  int removed = 0;
  const std::string prefix = JobPrefix;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = WithTrailingSeparator(base) + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    // For example, "job-1234-ab12Cd" gives 1234 with end on '-'. "job-" or "job-x1" have no digits
    // and are skipped.
    if (end == name.c_str() + prefix.size() || *end != '-') continue;
    // This process is running, so its own live folders are kept.
    if (ProcessRuns(pid)) continue;
    RemoveTree(path);
    ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace tovel::app
