#include "platform/os/WaitableFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using std::chrono::milliseconds;

// Only a flaw ever waits this long; it then fails the test instead of hanging it.
constexpr milliseconds kFlawed{10000};

TEST(WaitableFlagTest, WaitRaisedReturnsWhenRaisedOrWhenTheTimeHasPassed) {
  platform::TWaitableFlag flag;
  EXPECT_FALSE(flag.load());
  EXPECT_FALSE(flag.WaitRaised(milliseconds(20)));

  std::thread raiser([&] {
    std::this_thread::sleep_for(milliseconds(50));
    flag = true;
  });
  EXPECT_TRUE(flag.WaitRaised(kFlawed));
  raiser.join();
  EXPECT_TRUE(flag.WaitRaised(milliseconds(0)));  // raised already: at once

  flag = false;
  EXPECT_FALSE(flag.load());
  EXPECT_FALSE(flag.WaitRaised(milliseconds(0)));
}

// A thread blocking on a condition of its own, with a waker, sees a flag raised at any
// moment: before its waker was made, between its test and its wait, or while it waits.
TEST(WaitableFlagTest, WakerLosesNoRaise) {
  constexpr int kRounds = 2000;
  for (int round = 0; round < kRounds; ++round) {
    platform::TWaitableFlag flag;
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> go{false};
    bool woken = false;
    std::thread waiter([&] {
      while (!go.load()) std::this_thread::yield();
      const platform::TWaitableFlag::Waker waker(flag, [&] {
        std::lock_guard lock(mutex);
        condition.notify_all();
      });
      std::unique_lock lock(mutex);
      // Woken by the raise, not by the time running out.
      const auto deadline = std::chrono::steady_clock::now() + kFlawed;
      woken = true;
      while (woken && !flag.load()) woken = condition.wait_until(lock, deadline) == std::cv_status::no_timeout;
    });
    go = true;
    for (int spin = 0; spin < round % 64; ++spin) std::this_thread::yield();
    flag = true;
    waiter.join();
    ASSERT_TRUE(woken) << "round " << round;
  }
}

TEST(WaitableFlagTest, AnEndedWakerIsNotCalled) {
  platform::TWaitableFlag flag;
  int calls = 0;
  { const platform::TWaitableFlag::Waker waker(flag, [&] { ++calls; }); }
  const platform::TWaitableFlag::Waker kept(flag, [&] { calls += 10; });
  flag = true;
  EXPECT_EQ(calls, 10);
  flag = false;  // lowering wakes nobody
  EXPECT_EQ(calls, 10);
}

}  // namespace
