// The output beside its target: nameless while written, so nothing is left by a failure, a stop
// or a kill; named and flushed only when committed; stale hidden files of ended writers removed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestTools.h"
#include "access/PendingOutput.h"

using namespace tovel;
using tovel::testsupport::ReadFile;

namespace fs = std::filesystem;

namespace {

// Collects every entry name in the folder, hidden ones included, so a leftover temporary would
// show up. The names are sorted so that comparisons with expected vectors do not depend on the
// order of directory iteration.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Write(int fd, const std::string& text) {
  // One write call must take the whole text. An ASSERT inside a void helper returns only from the
  // helper, so the calling test goes on after a failed write.
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The pid of a process that has ended.
pid_t EndedPid() {
  // The child exits at once and is reaped by waitpid before its pid is returned, so the pid
  // belonged to a process that has already ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Each test gets its own folder named after the test under TOVEL_TEST_TMP. The folder is removed
// and made again, so files from an earlier run cannot change what Names reports.
class PendingOutputTest : public testing::Test {
protected:
  void SetUp() override {
    dir = fs::path(TOVEL_TEST_TMP) / "pending_output" / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = (dir / "out.pdf").string();
  }
  fs::path dir;
  std::string target;
};

}  // namespace

TEST_F(PendingOutputTest, NamelessUntilCommittedThenReplacesTheTarget) {
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0640);
  {
    TPendingOutput out(target);
    ASSERT_TRUE(out.Ok());
    Write(out.Fd(), "new content");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.pdf"});  // nothing named beside it
    EXPECT_EQ(ReadFile(target), "old");
    ASSERT_TRUE(out.Commit());
  }
  EXPECT_EQ(ReadFile(target), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out.pdf"});
}

// Three cases: destroyed without a commit, refused by CommitNoReplace because the target exists,
// and a no-replace commit that succeeds once the target is gone.
TEST_F(PendingOutputTest, UncommittedOrRefusedOutputLeavesNothing) {
  {
    TPendingOutput out(target);
    Write(out.Fd(), "partial");
  }
  // The object went out of scope without Commit, so neither the target nor any temporary remains.
  EXPECT_TRUE(Names(dir).empty());

  std::ofstream(target) << "someone else's";
  TPendingOutput out(target);
  Write(out.Fd(), "ours");
  // CommitNoReplace fails with EEXIST against an existing file, leaves that file's content alone,
  // and leaves nothing else in the folder.
  EXPECT_FALSE(out.CommitNoReplace());
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(target), "someone else's");
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out.pdf"});

  fs::remove(target);
  TPendingOutput fresh(target, TPendingOutput::omPrivate);
  Write(fresh.Fd(), "mine");
  ASSERT_TRUE(fresh.CommitNoReplace());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(target), "mine");
}

TEST_F(PendingOutputTest, PrivateOutputReplacesAWiderFileAsTheOwnersAlone) {
  // As a profile is saved over one that others could read.
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0644);
  TPendingOutput out(target, TPendingOutput::omPrivate);
  // 300000 bytes go through the object's own Write, which reports success as a bool, rather than
  // through Fd.
  ASSERT_TRUE(out.Write(std::string(300000, 'p')));
  ASSERT_TRUE(out.Commit());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // omPrivate gives 0600 even though the replaced file was 0644, whereas a plain Commit in the
  // first test kept 0640.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(target), std::string(300000, 'p'));
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out.pdf"});
}

TEST_F(PendingOutputTest, WriterKilledMidwayLeavesNothing) {
  int ready[2];
  // The pipe lets the parent wait until the child has written all four blocks. If the child exits
  // early, the read sees end of file and the assertion fails instead of hanging, because the
  // parent closes its own write end.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    TPendingOutput out(target);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 4; ++i)
      if (::write(out.Fd(), block.data(), block.size()) < 0) ::_exit(2);
    (void)!::write(ready[1], "w", 1);
    ::pause();
    ::_exit(1);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);  // four megabytes written and not committed
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Confirms the child died from the signal and not through either _exit path.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(Names(dir).empty());
}

TEST_F(PendingOutputTest, StaleHiddenFilesOfEndedWritersAreRemoved) {
  // Temporary names have the form ".<target>.tovel-<pid>-<suffix>". This one carries the pid of a
  // process that has ended, and the next one carries the pid of this running test.
  const std::string dead = ".out.pdf.tovel-" + std::to_string(EndedPid()) + "-abcdef";
  const std::string alive = ".out.pdf.tovel-" + std::to_string(::getpid()) + "-abcdef";
  const std::string deadLink = ".link.pdf.tovel-" + std::to_string(EndedPid()) + "-abcdef";
  for (const auto& name : {dead, alive, std::string("user.pdf"), std::string(".other.tovel-x")})
    std::ofstream(dir / name) << "x";
  // A symlink whose name has a dead writer's pid is expected to survive, so RemoveStale counts and
  // removes only the one regular file named "dead".
  fs::create_symlink(dir / "user.pdf", dir / deadLink);
  EXPECT_TRUE(TPendingOutput::IsTemporaryName(dead));
  EXPECT_FALSE(TPendingOutput::IsTemporaryName("out.pdf"));
  EXPECT_EQ(TPendingOutput::RemoveStale(dir.string()), 1);
  // Sorted because Names sorts; the other three files do not fit the stale pattern or belong to a
  // live pid.
  std::vector<std::string> expected = {deadLink, alive, ".other.tovel-x", "user.pdf"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir), expected);
}
