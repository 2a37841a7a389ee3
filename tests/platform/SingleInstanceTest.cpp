/*
 * Checks TSingleInstance, which holds an exclusive lock on a file for as long as it lives. The
 * first holder gets the lock and makes the missing folders. A second holder is refused with
 * EWOULDBLOCK in LastError. Release or destruction frees the lock, and so does the death of the
 * holding process. A directory at the lock path leaves it unowned with EISDIR.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/LastError.h"
#include "support/TempRoot.h"

namespace {

class SingleInstanceTest : public testing::Test {
 protected:
  TempRoot root;
  // root is declared first, so it is built before path is computed from it. The nested folders are
  // missing, so the constructor must make them.
  const std::string path = root / "run/deeper/Vantorel.lock";  // folders not made yet
};

TEST_F(SingleInstanceTest, FirstTakesTheLockAndMakesItsFolders) {
  platform::TSingleInstance first(path);
  EXPECT_TRUE(first.Owned());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(SingleInstanceTest, SecondIsRefusedWhileTheFirstHoldsIt) {
  platform::TSingleInstance first(path);
  ASSERT_TRUE(first.Owned());
  platform::TSingleInstance second(path);
  EXPECT_FALSE(second.Owned());
  // EWOULDBLOCK is the value a non-blocking lock attempt reports when someone else holds the lock.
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
  // Taking the lock after the scope shows destruction releases it as well as Release.
  platform::TSingleInstance afterDestruction(path);
  EXPECT_TRUE(afterDestruction.Owned());
}

// A holder that dies without releasing (here killed) must not block the next start.
TEST_F(SingleInstanceTest, LockOfAKilledProcessIsFree) {
  // The pipe lets the parent wait until the child reports holding the lock before probing it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child takes the lock, reports 'y' or 'n', and sleeps until killed. _exit skips the test
  // framework's exit handlers in the forked copy.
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
  // SIGKILL runs no destructors, so only process death can free the lock.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  platform::TSingleInstance afterDeath(path);
  EXPECT_TRUE(afterDeath.Owned());
}

TEST_F(SingleInstanceTest, UnusableLockFileIsNotOwned) {
  // A directory at the file's path cannot be opened as the lock file.
  std::filesystem::create_directories(path);  // a folder where the file should be
  platform::TSingleInstance lock(path);
  EXPECT_FALSE(lock.Owned());
  EXPECT_EQ(platform::LastError(), EISDIR);
}

}  // namespace
