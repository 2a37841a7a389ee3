#include "platform/os/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Its body records what the constructor had set up by the time the body ran.
class Recorder : public platform::TThread {
 public:
  explicit Recorder(std::atomic<int>& runs) : runs_(runs) {
    // Work done in the constructor's body, after the base is built: a body started by the
    // base would run before it.
    std::this_thread::sleep_for(5ms);
    setUp_ = 42;
  }
  ~Recorder() override { WaitFor(); }

  int seenSetUp = 0;

 protected:
  void Execute() override {
    seenSetUp = setUp_;
    runs_.fetch_add(1);
  }

 private:
  std::atomic<int>& runs_;
  int setUp_ = 0;
};

TEST(ThreadTest, TheBodyRunsOnceAfterConstructionHasCompleted) {
  std::atomic<int> runs{0};
  auto thread = platform::TThread::Start<Recorder>(false, runs);
  thread->WaitFor();
  EXPECT_EQ(thread->seenSetUp, 42);
  EXPECT_EQ(runs.load(), 1);
}

TEST(ThreadTest, ASuspendedThreadRunsOnlyAfterResume) {
  std::atomic<int> runs{0};
  auto thread = platform::TThread::Start<Recorder>(true, runs);
  thread->WaitFor();  // returns at once: the body has not started
  EXPECT_EQ(runs.load(), 0);
  thread->Resume();
  thread->WaitFor();
  EXPECT_EQ(runs.load(), 1);
}

class SlowBody : public platform::TThread {
 public:
  explicit SlowBody(std::atomic<bool>& finished) : finished_(finished) {}
  ~SlowBody() override { WaitFor(); }

 protected:
  void Execute() override {
    std::this_thread::sleep_for(50ms);
    finished_ = true;
  }

 private:
  std::atomic<bool>& finished_;
};

TEST(ThreadTest, DestructionWaitsForTheBody) {
  std::atomic<bool> finished{false};
  platform::TThread::Start<SlowBody>(false, finished).reset();
  EXPECT_TRUE(finished.load());
}

// The body may wait for itself (a watcher ending its own thread) without hanging, and an
// exception ends only the body, not the program.
class WaitsForItselfThenThrows : public platform::TThread {
 public:
  ~WaitsForItselfThenThrows() override { WaitFor(); }
  std::atomic<bool> waited{false};

 protected:
  void Execute() override {
    WaitFor();
    waited = true;
    throw std::runtime_error("body failed");
  }
};

TEST(ThreadTest, TheBodyMayWaitForItselfAndAnExceptionEndsOnlyTheBody) {
  auto thread = platform::TThread::Start<WaitsForItselfThenThrows>(false);
  thread->WaitFor();
  EXPECT_TRUE(thread->waited.load());
}

}  // namespace
