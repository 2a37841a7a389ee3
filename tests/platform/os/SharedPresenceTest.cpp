/*
 * Checks that every TSharedPresence made on one file counts as a holder, and that LeaveLast
 * reports whether no other holder remains. A process that exits without leaving no longer counts,
 * because the kernel drops its file lock. A path whose folder is missing has no other holders at
 * all.
 */
#include "platform/os/SharedPresence.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempRoot.h"

namespace {

TEST(SharedPresenceTest, OnlyTheLastToLeaveIsTold) {
  TempRoot root;
  const std::string path = root / "presence";
  platform::TSharedPresence first(path);
  platform::TSharedPresence second(path);
  platform::TSharedPresence third(path);
  // The order of leaving does not matter: the second and first still find holders, and the third
  // finds none.
  EXPECT_FALSE(second.LeaveLast());
  EXPECT_FALSE(first.LeaveLast());
  EXPECT_TRUE(third.LeaveLast());
}

TEST(SharedPresenceTest, AHolderWhoseProcessEndedHoldsNothing) {
  TempRoot root;
  const std::string path = root / "presence";
  platform::TSharedPresence mine(path);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::TSharedPresence theirs(path);
    _exit(0);  // without leaving: the kernel drops the lock
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(mine.LeaveLast());
}

TEST(SharedPresenceTest, WithoutAFileThereIsNobodyElse) {
  TempRoot root;
  platform::TSharedPresence nowhere(root / "missing/folder/presence");
  EXPECT_TRUE(nowhere.LeaveLast());
}

}  // namespace
