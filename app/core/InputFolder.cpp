/*
 * Gathers the mergeable files of folders. Walk reads a folder depth-first and collects regular,
 * non-hidden files with their stat data and a path relative to the starting folder; it skips any
 * folder already read, known by device and inode. ListFolderInputs sorts what Walk found by date,
 * size or name, with natural name order as the fallback, then sorts each file by its leading bytes
 * into inputs or skipped ones. ExpandFolderInputs replaces each folder in a merge list with those
 * files, in place.
 */
#include "InputFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

#include "facade/PicturePages.h"

namespace tovel::app {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The cast to unsigned char keeps bytes above 127, as in UTF-8 names, from reaching tolower as
// negative values, which it does not accept.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// -1, 0 or 1 by natural order; caseless reports whether letter case is ignored.
int NaturalCompare(std::string_view a, std::string_view b, bool caseless) {
  // Two indexes are needed because a digit run in a may be longer than its match in b ("007"
  // against "7").
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // startA marks where the run begins and digitsA its first significant digit. A run of only
      // zeros leaves an empty number, so "0" and "00" tie on value and are then ordered by their
      // count of zeros.
      const size_t startA = i, startB = j;
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      const size_t digitsA = i, digitsB = j;
      while (i < a.size() && IsDigit(a[i])) ++i;
      while (j < b.size() && IsDigit(b[j])) ++j;
      // Without their leading zeros, the longer run is the larger number.
      const std::string_view numA = a.substr(digitsA, i - digitsA), numB = b.substr(digitsB, j - digitsB);
      if (numA.size() != numB.size()) return numA.size() < numB.size() ? -1 : 1;
      // The lengths are equal here, so character order equals numeric order: "19" against "23"
      // gives -1.
      if (const int c = numA.compare(numB); c != 0) return c < 0 ? -1 : 1;
      // Equal values: fewer leading zeros first ("2" before "02").
      if (digitsA - startA != digitsB - startB) return digitsA - startA < digitsB - startB ? -1 : 1;
      // Both indexes are already past their runs, so the loop carries on with what follows them.
      continue;
    }
    const char x = caseless ? Lower(a[i]) : a[i], y = caseless ? Lower(b[j]) : b[j];
    // Bytes are compared unsigned, so non-ASCII characters sort after ASCII ones.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    ++i, ++j;
  }
  // Every compared part was equal, so the shorter name comes first: "p" before "p2".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

struct TFound {
  std::string Path;
  std::string Relative;  // below the folder given
  struct stat Stat {};
};

std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
    parts.push_back(path.substr(start, slash - start));
  parts.push_back(path.substr(start));
  return parts;
}

// The parts of a relative path compared one by one, so that "a/x" and "a b" order by "a".
bool PathLess(const std::string& a, const std::string& b) {
  const std::vector<std::string> x = PartsOf(a), y = PartsOf(b);
  // Splitting matters because '/' sorts after a space. Compared whole, "a b" would come before
  // "a/x".
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), NaturalLess);
}

void Walk(const std::string& folder, const std::string& relative, bool recursive, std::vector<TFound>& found,
          std::vector<std::pair<dev_t, ino_t>>& visited) {
  // opendir fails on an empty path, so folder.back() below always has a character to read.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  struct stat self {};
  // When fstat fails, the folder is still read but is not recorded as visited.
  if (::fstat(::dirfd(dir), &self) == 0) {
    // A folder reached twice (through a bind mount, say) is read once.
    const std::pair<dev_t, ino_t> id{self.st_dev, self.st_ino};
    if (std::find(visited.begin(), visited.end(), id) != visited.end()) {
      ::closedir(dir);
      return;
    }
    visited.push_back(id);
  }
  std::vector<TFound> subfolders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;  // ".", ".." and hidden files
    TFound item{folder + (folder.back() == '/' ? "" : "/") + name, relative.empty() ? name : relative + "/" + name};
    // stat follows links, so a link to a regular file is collected under the link's own path. A
    // broken link fails here and is dropped.
    if (::stat(item.Path.c_str(), &item.Stat) != 0) continue;
    if (S_ISREG(item.Stat.st_mode)) {
      found.push_back(std::move(item));
    } else if (S_ISDIR(item.Stat.st_mode) && recursive) {
      // A link to a folder may lead anywhere, back up the tree included: only real folders.
      struct stat link {};
      // lstat sees the entry itself: a symlink to a folder passes stat as a folder but fails this
      // check.
      if (::lstat(item.Path.c_str(), &link) == 0 && S_ISDIR(link.st_mode)) subfolders.push_back(std::move(item));
    }
  }
  ::closedir(dir);
  // Subfolders are entered only after closedir, so at most one directory stream is open at a time,
  // whatever the depth.
  for (const TFound& sub : subfolders) Walk(sub.Path, sub.Relative, recursive, found, visited);
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  // Case is ignored first and only breaks a tie. "Apple" and "apple" are equal without case; then
  // 'A' (65) before 'a' (97) puts "Apple" first.
  if (const int c = NaturalCompare(a, b, true); c != 0) return c < 0;
  return NaturalCompare(a, b, false) < 0;
}

TInputKind InputKindOf(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ikOther;
  char head[1024];
  size_t got = 0;
  // Reads up to 1024 bytes and retries interrupted reads. End of file or any other error stops the
  // loop with what was read, so a short file is judged by everything it has.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  const std::string_view start(head, got);
  // Pictures first: their leading bytes are fixed, while a PDF's header may follow junk.
  if (PictureFormatOf(start) != TImageFormat::ifUnknown) return ikPicture;
  // The "%PDF-" marker is searched for anywhere in those bytes, not only at offset 0.
  return start.find("%PDF-") != std::string_view::npos ? ikPDF : ikOther;
}

TFolderInputs ListFolderInputs(const std::string& folder, TInputSort sort, bool recursive) {
  std::vector<TFound> found;
  std::vector<std::pair<dev_t, ino_t>> visited;
  Walk(folder, {}, recursive, found, visited);
  const auto byName = [](const TFound& a, const TFound& b) { return PathLess(a.Relative, b.Relative); };
  // Date order compares modification time by seconds, then nanoseconds; size order compares bytes
  // ascending. Equal keys, and name order itself, fall to byName, so files with equal dates still
  // get a fixed order.
  std::sort(found.begin(), found.end(), [&](const TFound& a, const TFound& b) {
    if (sort == isDate) {
      const auto &x = a.Stat.st_mtim, &y = b.Stat.st_mtim;
      if (x.tv_sec != y.tv_sec || x.tv_nsec != y.tv_nsec)
        return x.tv_sec != y.tv_sec ? x.tv_sec < y.tv_sec : x.tv_nsec < y.tv_nsec;
    } else if (sort == isSize && a.Stat.st_size != b.Stat.st_size) {
      return a.Stat.st_size < b.Stat.st_size;
    }
    return byName(a, b);
  });
  TFolderInputs inputs;
  for (const TFound& item : found)
    (InputKindOf(item.Path) == ikOther ? inputs.Skipped : inputs.Files).push_back(item.Path);
  return inputs;
}

std::string ExpandFolderInputs(std::vector<TMergeInput>& inputs, TInputSort sort, bool recursive,
                               std::vector<std::string>& skipped, std::vector<std::string>& empty) {
  std::vector<TMergeInput> expanded;
  for (TMergeInput& input : inputs) {
    struct stat st {};
    // A path that cannot be stat'ed is kept as given rather than dropped.
    if (::stat(input.Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      expanded.push_back(std::move(input));
      continue;
    }
    // The first folder with a page range ends the expansion with this text, before inputs is
    // replaced.
    if (!input.Pages.empty()) return "--pages can not follow a folder (\"" + input.Path + "\")";
    TFolderInputs found = ListFolderInputs(input.Path, sort, recursive);
    // An empty folder is noted but adds nothing, and the expansion goes on.
    if (found.Files.empty()) empty.push_back(input.Path);
    skipped.insert(skipped.end(), found.Skipped.begin(), found.Skipped.end());
    // Each file becomes an input with only its path: no password and no page range.
    for (std::string& file : found.Files) expanded.push_back({std::move(file), {}, {}});
  }
  inputs = std::move(expanded);
  return {};
}

}  // namespace tovel::app
