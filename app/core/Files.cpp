/*
 * File and folder helpers for the merge. They cover stat-based existence checks, splitting paths
 * on '/', creating folders recursively while recording what was made so RemoveEmptyFolders can
 * undo it in reverse, naming output files by timestamp or numbered suffix, locating the documents
 * folder through the XDG user-dirs file, and starting xdg-open without waiting for it.
 * OpenUserFile is the common gate for user-named files: ReadUserFile and DescribeUnusableInput
 * both open through it and return its reason strings from Messages.h.
 */
#include "Files.h"

#include "Messages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

// Passed to posix_spawnp so xdg-open inherits this process's environment.
extern char** environ;

namespace tovel::app {

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the root folder.
  return (home && *home) ? std::string(home) : std::string("/");
}

std::string StripTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line such as XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string XdgDocumentsDir() {
  // The file is read from XDG_CONFIG_HOME, else from ~/.config; when it is missing, no lines are
  // read and the result is empty.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string configDir = (config && *config) ? std::string(config) : HomeFolder() + "/.config";
  std::ifstream in(configDir + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    // Quotes are stripped and only a leading $HOME is expanded. A value that is still not absolute
    // is skipped, and the search goes on with later lines.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = HomeFolder() + value.substr(5);
    if (!value.empty() && value.front() == '/') return StripTrailingSeparators(value);
  }
  return {};
}

}  // namespace

bool FileExists(const std::string& path) {
  // stat follows symlinks, so a link to a file counts as a file.
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Examples: "a/b.pdf" gives "a", "/x" gives "/", and "x" gives ".".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithTrailingSeparator(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + '/';
}

// Parents are made first through recursion, so created lists the outermost folder first. Example:
// for "/tmp/a/b/" with only /tmp present, /tmp/a is made, then /tmp/a/b. The parent != clean test
// ends the recursion at "/" or ".". EEXIST is accepted when the folder appeared meanwhile, and the
// final check confirms it is a folder.
bool CreateFolders(const std::string& folder, std::vector<std::string>* created) {
  if (folder.empty()) return false;
  if (FolderExists(folder)) return true;
  const std::string clean = StripTrailingSeparators(folder);
  const std::string parent = FolderOf(clean);
  if (parent != clean && !FolderExists(parent) && !CreateFolders(parent, created)) return false;
  if (::mkdir(clean.c_str(), 0777) == 0) {
    if (created) created->push_back(clean);
  } else if (errno != EEXIST) {
    return false;
  }
  return FolderExists(clean);
}

void RemoveEmptyFolders(const std::vector<std::string>& folders) {
  // Reverse order removes inner folders before their parents; rmdir fails on a non-empty folder,
  // so it and its parents stay.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());  // fails when not empty
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // A path that cannot be stat'ed makes the answer false.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string TimestampName(const std::string& folder, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char name[96];
  // Fourteen digits (year, month, day, hour, minute, second) in local time, so names sort by time.
  std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d.pdf", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return WithTrailingSeparator(folder) + name;
}

// Example: "out/merge.pdf" with n = 2 gives "out/merge_2.pdf"; "out/ab" gives "out/_2ab".
std::string NumberedName(const std::string& first, int n) {
  const auto slash = first.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t nameLength = first.size() - nameStart;
  // Four characters from the end of the file name: before ".pdf". A shorter name gets the
  // number in front.
  const size_t at = nameStart + (nameLength >= 4 ? nameLength - 4 : 0);
  std::string candidate = first.substr(0, at);
  candidate += '_';
  candidate += std::to_string(n);
  candidate.append(first, at, std::string::npos);
  return candidate;
}

std::string MakeUniqueName(const std::string& first) {
  std::string candidate = first;
  // Tries n = 1, 2, ... until the name is neither a file nor a folder.
  for (int n = 1; FileExists(candidate) || FolderExists(candidate); ++n) candidate = NumberedName(first, n);
  return candidate;
}

std::string DocumentsFolder() {
  std::string docs = XdgDocumentsDir();
  // An empty result from XdgDocumentsDir fails FolderExists and falls through.
  if (FolderExists(docs)) return docs;
  docs = HomeFolder() + "/Documents";
  if (FolderExists(docs)) return docs;
  return HomeFolder();
}

std::string DefaultOutputFolder() {
  const std::string name = "Tovel Free PDF Merger";
  std::string folder = WithTrailingSeparator(DocumentsFolder()) + name;
  // Creation is tried in the documents folder first, then in the home folder.
  if (CreateFolders(folder)) return folder;
  folder = WithTrailingSeparator(HomeFolder()) + name;
  if (CreateFolders(folder)) return folder;
  return {};
}

bool OpenFolderInDesktop(const std::string& folder) {
  if (!FolderExists(folder)) return false;
  // "--" would be taken as a folder by xdg-open; an absolute path can never look like an option.
  std::string target = folder;
  // A relative folder is made absolute against the working directory. getcwd with a null buffer
  // allocates the string, which is freed here.
  if (target.front() != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return false;
    target = WithTrailingSeparator(cwd) + target;
    std::free(cwd);
  }
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), target.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard streams are tied to /dev/null, so its output does not mix with the
  // caller's.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Not waited for: without a desktop, xdg-open may fall back to a program that runs until it
  // is closed, and the merge must not hang on it.
  return rc == 0;
}

int OpenUserFile(const std::string& path, const char*& cause, bool allowPipe) {
  // O_NONBLOCK keeps the open of a FIFO with no writer from blocking, O_NOCTTY keeps a terminal
  // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of spawned programs.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    cause = errno == ENOENT || errno == ENOTDIR ? CauseMissing : CauseUnreadable;
    return -1;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  // The kind is checked on the open descriptor, so the path cannot change between the check and
  // the read.
  if (!known || !(S_ISREG(st.st_mode) || (allowPipe && S_ISFIFO(st.st_mode)))) {
    cause = !known ? CauseUnreadable : S_ISDIR(st.st_mode) ? CauseFolder : CauseNotRegular;
    ::close(fd);
    return -1;
  }
  // A pipe is read as it comes; a pipe that no one writes to reads as empty.
  const int flags = ::fcntl(fd, F_GETFL);
  // O_NONBLOCK is cleared so reads wait for data as usual.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    cause = CauseUnreadable;
    ::close(fd);
    return -1;
  }
  return fd;
}

const char* ReadUserFile(const std::string& path, size_t limit, std::string& bytes, bool allowPipe) {
  bytes.clear();
  const char* cause = nullptr;
  const int fd = OpenUserFile(path, cause, allowPipe);
  if (fd < 0) return cause;
  struct stat st {};
  // A regular file over the limit is refused before any read; a pipe is only checked while it is
  // read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limit) cause = CauseTooLarge;
  std::string text;
  size_t have = 0;
  while (!cause) {
    // At most one byte more than the limit: enough to tell a file that grew past it.
    if (text.size() == have) text.resize(std::min(limit + 1, std::max<size_t>(have * 2, 4096)));
    const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cause = CauseUnreadable;
    // Zero bytes means end of file; an error has already set cause.
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    if (have > limit) cause = CauseTooLarge;
  }
  ::close(fd);
  if (cause) return cause;
  // Trimmed to the bytes actually read.
  text.resize(have);
  bytes = std::move(text);
  return nullptr;
}

const char* DescribeUnusableInput(const std::string& path) {
  const char* cause = nullptr;
  const int fd = OpenUserFile(path, cause);
  if (fd < 0) return cause;
  // Up to 1024 bytes are read, looping over short reads, to find the header.
  char head[1024];
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(sizeof head)) {
    const ssize_t n = ::read(fd, head + got, sizeof head - static_cast<size_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) got = -1;
      break;
    }
    got += n;
  }
  ::close(fd);
  if (got < 0) return CauseUnreadable;
  if (got == 0) return CauseEmpty;
  // Readers accept the header anywhere in the first kilobyte, after junk.
  const std::string_view start(head, static_cast<size_t>(got));
  // When the file is readable, non-empty and has a header, the reader's failure is put down to
  // damage.
  return start.find("%PDF") == std::string_view::npos ? CauseNotPDF : CauseDamaged;
}

}  // namespace tovel::app
