#include "platform/os/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/LastError.h"
#include "platform/os/Places.h"
#include "support/TempRoot.h"

namespace {

class SingleInstanceTest : public testing::Test {
 protected:
  TempRoot root;
  const std::string path = root / "run/deeper/Vantorel.lock";  // folders not made yet
};

TEST_F(SingleInstanceTest, FirstTakesTheLockAndMakesItsFolders) {
  platform::TSingleInstance first(path);
  EXPECT_TRUE(first.Owned());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(SingleInstanceTest, TheLockFileIsTheUsersOwn) {
  const mode_t previous = umask(0);  // the mode comes from the lock, not from the umask
  platform::TSingleInstance lock(path);
  umask(previous);
  ASSERT_TRUE(lock.Owned());
  struct stat file {};
  ASSERT_EQ(stat(path.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
}

// A second user of the computer starts a monitor of its own while the first runs. Taking
// another user's identity needs root; without it the test is skipped.
TEST_F(SingleInstanceTest, AnotherUsersMonitorTakesALockOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  constexpr uid_t kOtherUser = 65534;
  // The places of an installed monitor without a runtime folder; the fixture's root comes
  // back with the fixture, the runtime folder here.
  unsetenv("VANTOREL_ROOT");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string runtimeFolder = runtime != nullptr ? runtime : "";
  unsetenv("XDG_RUNTIME_DIR");
  struct RestoreRuntime {
    const std::string& folder;
    ~RestoreRuntime() {
      if (!folder.empty()) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
  } restore{runtimeFolder};
  const std::string mine = platform::SingleInstanceLockPath();
  const bool mineExisted = std::filesystem::exists(mine);
  platform::TSingleInstance first(mine);
  ASSERT_TRUE(first.Owned());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As the other user: its own lock path, free although the first user's lock is held.
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(2);
    const std::string theirs = platform::SingleInstanceLockPath();
    if (theirs == mine) _exit(3);
    platform::TSingleInstance second(theirs);
    const bool owned = second.Owned();
    second.Release();
    std::filesystem::remove(theirs);
    _exit(owned ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: cannot become the other user, 3: same path, 4: refused";
  EXPECT_TRUE(first.Owned());
  first.Release();
  if (!mineExisted) std::filesystem::remove(mine);
}

TEST_F(SingleInstanceTest, SecondIsRefusedWhileTheFirstHoldsIt) {
  platform::TSingleInstance first(path);
  ASSERT_TRUE(first.Owned());
  platform::TSingleInstance second(path);
  EXPECT_FALSE(second.Owned());
  EXPECT_EQ(platform::LastError(), EWOULDBLOCK);
  EXPECT_TRUE(first.Owned());
}

TEST_F(SingleInstanceTest, ReleasedLockCanBeTakenAgain) {
  {
    platform::TSingleInstance first(path);
    ASSERT_TRUE(first.Owned());
    first.Release();
    EXPECT_FALSE(first.Owned());
    platform::TSingleInstance second(path);
    EXPECT_TRUE(second.Owned());
  }
  platform::TSingleInstance afterDestruction(path);
  EXPECT_TRUE(afterDestruction.Owned());
}

// A holder that dies without releasing (here killed) must not block the next start.
TEST_F(SingleInstanceTest, LockOfAKilledProcessIsFree) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::TSingleInstance held(path);
    const char answer = held.Owned() ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  {
    platform::TSingleInstance whileHeld(path);
    EXPECT_FALSE(whileHeld.Owned());
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  platform::TSingleInstance afterDeath(path);
  EXPECT_TRUE(afterDeath.Owned());
}

TEST_F(SingleInstanceTest, UnusableLockFileIsNotOwned) {
  std::filesystem::create_directories(path);  // a folder where the file should be
  platform::TSingleInstance lock(path);
  EXPECT_FALSE(lock.Owned());
  EXPECT_EQ(platform::LastError(), EISDIR);
}

// Another user of a shared /tmp may plant a link where the lock would go: it is not followed.
TEST_F(SingleInstanceTest, ALinkInPlaceOfTheLockIsNotFollowed) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string target = root / "someone-elses-file";
  std::filesystem::create_symlink(target, path);
  platform::TSingleInstance lock(path);
  EXPECT_FALSE(lock.Owned());
  EXPECT_EQ(platform::LastError(), ELOOP);
  EXPECT_FALSE(std::filesystem::exists(target)) << "nothing made through the link";
}

}  // namespace
