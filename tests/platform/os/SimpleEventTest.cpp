#include "platform/os/SimpleEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(SimpleEventTest, TryTakeTakesOnlyASignalledEvent) {
  platform::TSimpleEvent event(true);
  EXPECT_TRUE(event.TryTake());
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.TryTake());
  event.SetEvent();
  EXPECT_TRUE(event.TryTake());
}

// Several threads that find the event free at the same moment: exactly one takes it.
TEST(SimpleEventTest, OfThreadsTakingAtOnceExactlyOneWins) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    platform::TSimpleEvent event(true);
    std::atomic<int> ready{0};
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        if (event.TryTake()) winners.fetch_add(1);
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(winners.load(), 1) << "round " << round;
  }
}

// Used as a lock: every increment under it is seen, none lost.
TEST(SimpleEventTest, TakeServicingMessagesExcludesOtherThreads) {
  platform::TSimpleEvent lock(true);
  constexpr int kThreads = 4;
  constexpr int kIncrements = 2000;
  int counter = 0;  // deliberately not atomic: only the lock orders it
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < kIncrements; ++n) {
        ASSERT_TRUE(platform::TakeServicingMessages(lock));
        const int seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
        lock.SetEvent();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kIncrements);
  EXPECT_TRUE(lock.IsSet());
}

}  // namespace
