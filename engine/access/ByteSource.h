// Positioned-read byte sources: the only way the access layer touches a file.
//
// Everything in this folder reads "N bytes at offset P" and never keeps a
// cursor of its own, so a file, a memory map and a literal in a test are
// interchangeable.  Offsets are 64-bit throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovel {

class TPDFByteSource {
public:
  virtual ~TPDFByteSource() = default;

  // Total length in bytes.
  virtual int64_t Size() const = 0;

  // Copies up to Count bytes from position Pos into Dest and returns how
  // many were copied: fewer near the end, 0 at or past the end, for a
  // negative position, or on an I/O error.
  virtual size_t ReadAt(int64_t Pos, char* Dest, size_t Count) = 0;

  // Reads Count bytes at Pos, clipped to the source: a negative position
  // reads from 0, a range past the end is shortened, and the result is as
  // long as the bytes actually read.
  std::string Read(int64_t Pos, int64_t Count);

  // The whole source when its bytes are in memory (a string or a map), so
  // that a reader can cut texts from it without copying; empty otherwise.
  virtual std::string_view InMemory() const { return {}; }

  // Lets the system drop the resident pages of a mapped file (they are read
  // back from the file when touched again); nothing for other sources.
  virtual void ReleasePages() {}
};

// A source over bytes in memory; it either owns a copy or views bytes the
// caller keeps alive.
class TMemoryByteSource final : public TPDFByteSource {
public:
  explicit TMemoryByteSource(std::string Data);
  static TMemoryByteSource View(std::string_view Data);

  int64_t Size() const override { return static_cast<int64_t>(FView.size()); }
  size_t ReadAt(int64_t Pos, char* Dest, size_t Count) override;
  std::string_view Bytes() const { return FView; }
  std::string_view InMemory() const override { return FView; }

  TMemoryByteSource(const TMemoryByteSource&) = delete;
  TMemoryByteSource& operator=(const TMemoryByteSource&) = delete;
  TMemoryByteSource(TMemoryByteSource&& Other) noexcept;
  TMemoryByteSource& operator=(TMemoryByteSource&&) = delete;

private:
  struct ViewTag {};
  TMemoryByteSource(std::string_view Data, ViewTag) : FView(Data) {}
  std::string FOwned;
  std::string_view FView;
};

// A source over an open file, read with pread (no shared file position, so
// two readers on one descriptor cannot disturb each other).
class TFileByteSource final : public TPDFByteSource {
public:
  // Opens Path for reading; nullptr when it cannot be opened.
  static std::unique_ptr<TFileByteSource> Open(const std::string& Path);
  ~TFileByteSource() override;

  int64_t Size() const override { return FSize; }
  size_t ReadAt(int64_t Pos, char* Dest, size_t Count) override;

  TFileByteSource(const TFileByteSource&) = delete;
  TFileByteSource& operator=(const TFileByteSource&) = delete;

private:
  TFileByteSource(int Fd, int64_t Size) : FFd(Fd), FSize(Size) {}
  int FFd;
  int64_t FSize;
};

// A source over a read-only memory map of a file: no system call per read,
// which matters when a merge reads tens of thousands of small objects.
class TMappedFileSource final : public TPDFByteSource {
public:
  static std::unique_ptr<TMappedFileSource> Open(const std::string& Path);
  ~TMappedFileSource() override;

  int64_t Size() const override { return static_cast<int64_t>(FLength); }
  size_t ReadAt(int64_t Pos, char* Dest, size_t Count) override;
  std::string_view InMemory() const override { return {FData ? FData : "", FLength}; }
  void ReleasePages() override;

  TMappedFileSource(const TMappedFileSource&) = delete;
  TMappedFileSource& operator=(const TMappedFileSource&) = delete;

private:
  TMappedFileSource(const char* Data, size_t Length, int GuardToken)
      : FData(Data), FLength(Length), FGuardToken(GuardToken) {}
  const char* FData;
  size_t FLength;
  int FGuardToken;  // the mapping guard's token; -1 when unwatched
};

// A regular file's bytes: read into memory when it is at most kReadWholeLimit bytes long,
// mapped (TMappedFileSource) otherwise; nullptr when it cannot be opened.
inline constexpr int64_t kReadWholeLimit = 256 * 1024;
std::unique_ptr<TPDFByteSource> OpenFileBytes(const std::string& Path);

// Buffered searches over a source.  They read large blocks (with an overlap
// of the needle's length) instead of one byte per read, so scanning a
// damaged file stays linear.

// Offset of the first Needle that starts at or after From and ends at or
// before Limit (Limit < 0: the end of the source); -1 when none.
int64_t FindForward(TPDFByteSource& Source, int64_t From, std::string_view Needle, int64_t Limit = -1);

// Offset of the last Needle that starts at or before From and at or after
// Stop; -1 when none.
int64_t FindBackward(TPDFByteSource& Source, int64_t From, std::string_view Needle, int64_t Stop = 0);

}  // namespace tovel
