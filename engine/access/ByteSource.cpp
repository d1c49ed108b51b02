#include "access/ByteSource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "access/MappingGuard.h"

namespace tovel {

namespace {

constexpr int64_t kSearchBlock = 64 * 1024;

size_t CopyFrom(std::string_view Data, int64_t Pos, char* Dest, size_t Count) {
  if (Pos < 0 || static_cast<uint64_t>(Pos) >= Data.size()) return 0;
  size_t n = std::min<size_t>(Count, Data.size() - static_cast<size_t>(Pos));
  std::memcpy(Dest, Data.data() + Pos, n);
  return n;
}

// Opens a regular file for reading; -1 for anything else (missing, a folder, a device). Size is
// its length in bytes. The open does not block, so a named pipe that nobody writes to is refused
// instead of waited on (reads of a regular file ignore the flag).
int OpenRegularFile(const std::string& Path, int64_t& Size) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  Size = static_cast<int64_t>(st.st_size);
  return fd;
}

}  // namespace

std::string TPDFByteSource::Read(int64_t Pos, int64_t Count) {
  int64_t size = Size();
  if (Pos < 0) Pos = 0;
  if (Pos >= size || Count < 1) return {};
  if (Count > size - Pos) Count = size - Pos;
  std::string out(static_cast<size_t>(Count), '\0');
  size_t got = ReadAt(Pos, out.data(), out.size());
  out.resize(got);
  return out;
}

TMemoryByteSource::TMemoryByteSource(std::string Data) : FOwned(std::move(Data)), FView(FOwned) {}

TMemoryByteSource::TMemoryByteSource(TMemoryByteSource&& Other) noexcept {
  // A view into the other's own copy must follow the bytes it moves here.
  bool owned = Other.FView.data() == Other.FOwned.data();
  FOwned = std::move(Other.FOwned);
  FView = owned ? std::string_view(FOwned) : Other.FView;
  Other.FView = {};
}

TMemoryByteSource TMemoryByteSource::View(std::string_view Data) { return TMemoryByteSource(Data, ViewTag{}); }

size_t TMemoryByteSource::ReadAt(int64_t Pos, char* Dest, size_t Count) { return CopyFrom(FView, Pos, Dest, Count); }

std::unique_ptr<TFileByteSource> TFileByteSource::Open(const std::string& Path) {
  int64_t size = 0;
  const int fd = OpenRegularFile(Path, size);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TFileByteSource>(new TFileByteSource(fd, size));
}

TFileByteSource::~TFileByteSource() { ::close(FFd); }

size_t TFileByteSource::ReadAt(int64_t Pos, char* Dest, size_t Count) {
  if (Pos < 0 || Pos >= FSize) return 0;
  Count = std::min<size_t>(Count, static_cast<size_t>(FSize - Pos));
  size_t done = 0;
  while (done < Count) {
    ssize_t n = ::pread(FFd, Dest + done, Count - done, static_cast<off_t>(Pos) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

std::unique_ptr<TPDFByteSource> OpenFileBytes(const std::string& Path) {
  int64_t size = 0;
  const int fd = OpenRegularFile(Path, size);
  if (fd < 0) return nullptr;
  if (size > kReadWholeLimit) {
    ::close(fd);
    return TMappedFileSource::Open(Path);
  }
  // Small files are read whole: a read costs less than setting up and tearing down a mapping,
  // which counts when a list holds hundreds of one-page files.
  std::string data(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(done);  // a file cut short meanwhile reads as what was there
  return std::make_unique<TMemoryByteSource>(std::move(data));
}

std::unique_ptr<TMappedFileSource> TMappedFileSource::Open(const std::string& Path) {
  int64_t size = 0;
  const int fd = OpenRegularFile(Path, size);
  if (fd < 0) return nullptr;
  const size_t len = static_cast<size_t>(size);
  const char* data = nullptr;
  if (len > 0) {
    void* p = ::mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
    data = static_cast<const char*>(p);
  }
  ::close(fd);  // the mapping stays valid without the descriptor
  // Another program may shrink the file while it is read: the guard turns the SIGBUS that would
  // end the process into zeros and a mark that the job reports as a changed input.
  const int token = data ? TMappingGuard::Register(data, len, Path) : -1;
  return std::unique_ptr<TMappedFileSource>(new TMappedFileSource(data, len, token));
}

TMappedFileSource::~TMappedFileSource() {
  if (FGuardToken >= 0) TMappingGuard::Unregister(FGuardToken);
  if (FData) ::munmap(const_cast<char*>(FData), FLength);
}

void TMappedFileSource::ReleasePages() {
  if (FData) ::madvise(const_cast<char*>(FData), FLength, MADV_DONTNEED);
}

size_t TMappedFileSource::ReadAt(int64_t Pos, char* Dest, size_t Count) {
  return CopyFrom(std::string_view(FData ? FData : "", FLength), Pos, Dest, Count);
}

int64_t FindForward(TPDFByteSource& Source, int64_t From, std::string_view Needle, int64_t Limit) {
  int64_t end = Source.Size();
  if (Limit >= 0 && Limit < end) end = Limit;
  if (From < 0) From = 0;
  const int64_t n = static_cast<int64_t>(Needle.size());
  if (n == 0 || From + n > end) return -1;
  std::string block;
  for (int64_t pos = From; pos + n <= end;) {
    int64_t len = std::min(kSearchBlock, end - pos);
    block = Source.Read(pos, len);
    if (static_cast<int64_t>(block.size()) < n) return -1;
    size_t hit = block.find(Needle);
    if (hit != std::string::npos) return pos + static_cast<int64_t>(hit);
    if (pos + len >= end) break;
    pos += len - (n - 1);  // keep a needle-long overlap so a match across blocks is seen
  }
  return -1;
}

int64_t FindBackward(TPDFByteSource& Source, int64_t From, std::string_view Needle, int64_t Stop) {
  const int64_t n = static_cast<int64_t>(Needle.size());
  int64_t size = Source.Size();
  if (Stop < 0) Stop = 0;
  if (From > size - n) From = size - n;
  if (n == 0 || From < Stop) return -1;
  // Blocks cover [lo, hi) with hi = the end of the last possible match.
  int64_t hi = From + n;
  while (hi - Stop >= n) {
    int64_t lo = std::max(Stop, hi - kSearchBlock);
    std::string block = Source.Read(lo, hi - lo);
    size_t hit = block.rfind(Needle);
    if (hit != std::string::npos) return lo + static_cast<int64_t>(hit);
    if (lo == Stop) break;
    hi = lo + n - 1;
  }
  return -1;
}

}  // namespace tovel
