// A mapped input that another program truncates while it is read: the guarded mapping reads on
// (zeros past the new end) and says it was hit; anything else still dies of SIGBUS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "access/MappingGuard.h"

using namespace tovel;

namespace fs = std::filesystem;

namespace {

class MappingGuardTest : public testing::Test {
protected:
  void SetUp() override {
    folder = fs::path(TOVEL_TEST_TMP) / "mapping_guard" / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  }
  // A file of `pages` pages, page n filled with the letter 'a' + n, mapped read-only.
  const char* MapFile(const std::string& name, size_t pages) {
    path = (folder / name).string();
    {
      std::ofstream out(path, std::ios::binary);
      for (size_t n = 0; n < pages; ++n) out << std::string(page, static_cast<char>('a' + n));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    length = pages * page;
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    EXPECT_NE(base, MAP_FAILED);
    return static_cast<const char*>(base);
  }
  void Truncate(size_t bytes) { ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes)), 0); }

  fs::path folder;
  std::string path;
  size_t page = 4096, length = 0;
};

}  // namespace

TEST_F(MappingGuardTest, TruncatedFileReadsAsZerosAndIsReported) {
  const char* data = MapFile("input.pdf", 4);
  const int token = TMappingGuard::Register(data, length, path);
  ASSERT_GE(token, 0);
  const std::uint64_t hitsBefore = TMappingGuard::HitCount();
  EXPECT_FALSE(TMappingGuard::WasHit(token));

  // Another program cuts the file inside its second page while a reader walks through it.
  std::atomic<bool> truncated{false};
  std::thread other([&] {
    Truncate(page + 10);
    truncated = true;
  });
  other.join();
  ASSERT_TRUE(truncated);
  size_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(data[i]);

  EXPECT_TRUE(TMappingGuard::WasHit(token));
  EXPECT_EQ(TMappingGuard::HitCount(), hitsBefore + 1);  // the rest of the mapping was replaced at once
  // What lies before the new end is read as it was; the rest of its last page reads as zeros (the
  // kernel's doing) and so does everything from the first missing page (the guard's).
  EXPECT_EQ(data[0], 'a');
  EXPECT_EQ(data[page + 5], 'b');
  EXPECT_EQ(data[page + 10], 0);
  EXPECT_EQ(data[2 * page], 0);
  EXPECT_EQ(data[length - 1], 0);
  EXPECT_EQ(sum, page * 'a' + 10 * 'b');
  EXPECT_EQ(TMappingGuard::TakeHitFiles(), std::vector<std::string>{path});
  EXPECT_TRUE(TMappingGuard::TakeHitFiles().empty());  // each hit reported once

  TMappingGuard::Unregister(token);
  EXPECT_TRUE(TMappingGuard::TakeHitFiles().empty());
  ::munmap(const_cast<char*>(data), length);
}

TEST_F(MappingGuardTest, HitOfAMappingUnregisteredSinceIsStillReported) {
  const char* data = MapFile("gone.pdf", 2);
  const int token = TMappingGuard::Register(data, length, path);
  Truncate(0);
  EXPECT_EQ(data[page], 0);
  TMappingGuard::Unregister(token);
  ::munmap(const_cast<char*>(data), length);
  EXPECT_EQ(TMappingGuard::TakeHitFiles(), std::vector<std::string>{path});
  // A new registration in the freed slot starts clean.
  const char* again = MapFile("again.pdf", 1);
  const int second = TMappingGuard::Register(again, length, path);
  EXPECT_FALSE(TMappingGuard::WasHit(second));
  EXPECT_EQ(again[0], 'a');
  TMappingGuard::Unregister(second);
  ::munmap(const_cast<char*>(again), length);
}

TEST_F(MappingGuardTest, FaultsOutsideWatchedMappingsStillEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A watched mapping exists, so the handler is installed; the fault is elsewhere.
  const char* watched = MapFile("watched.pdf", 1);
  const int token = TMappingGuard::Register(watched, length, path);
  const char* unwatched = MapFile("unwatched.pdf", 2);
  EXPECT_EXIT(
      {
        Truncate(0);
        std::_Exit(unwatched[page] == 0 ? 3 : 4);
      },
      testing::KilledBySignal(SIGBUS), "");
  // A SIGBUS sent by a process is not a fault in any mapping either.
  EXPECT_EXIT(::raise(SIGBUS), testing::KilledBySignal(SIGBUS), "");
  TMappingGuard::Unregister(token);
  ::munmap(const_cast<char*>(watched), page);
}
