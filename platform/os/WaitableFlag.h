#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

// A flag that one thread raises and another polls without a lock: every read and write of
// it is one atomic step, as with std::atomic<bool>. A thread can also block until it is
// raised, on the flag alone (WaitRaised) or together with a condition of its own (Waker),
// so that a thread with nothing else to do need not wake up to look at it.
class TWaitableFlag {
 public:
  TWaitableFlag() = default;
  TWaitableFlag(const TWaitableFlag&) = delete;
  TWaitableFlag& operator=(const TWaitableFlag&) = delete;

  bool load() const { return raised_.load(); }
  // Raising wakes every thread that waits for the flag.
  void store(bool raised);
  TWaitableFlag& operator=(bool raised) {
    store(raised);
    return *this;
  }

  // Blocks until the flag is raised, at most for the time given. True when it is raised.
  bool WaitRaised(std::chrono::milliseconds timeout) const;

  // While a waker lives, raising the flag calls its function on the raising thread. A
  // thread that blocks on a condition of its own makes the waker before it first tests the
  // flag, and the function wakes that condition under the condition's lock: a flag raised at
  // any moment is then either seen by the test or wakes the wait. The function must be
  // short and must not make or end a waker of this flag.
  class Waker {
   public:
    Waker(const TWaitableFlag& flag, std::function<void()> wake);
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

   private:
    friend class TWaitableFlag;
    const TWaitableFlag& flag_;
    std::function<void()> wake_;
  };

 private:
  std::atomic<bool> raised_{false};
  mutable std::mutex mutex_;  // orders raising against the waits and the wakers
  mutable std::condition_variable raisedSignal_;
  mutable std::vector<const Waker*> wakers_;
};

}  // namespace platform
