#pragma once
#include <atomic>

namespace platform {

// A manual-reset event that is only ever tested, never blocked on. Used as a lock: signalled
// means free.
class TSimpleEvent {
 public:
  explicit TSimpleEvent(bool initiallySet = false) : signalled_(initiallySet) {}

  void SetEvent() { signalled_.store(true, std::memory_order_release); }
  void ResetEvent() { signalled_.store(false, std::memory_order_release); }
  bool IsSet() const { return signalled_.load(std::memory_order_acquire); }

  // Test and take in one indivisible step: when the event is signalled, reset it and
  // return true. Of several threads that find it signalled at once, exactly one wins.
  bool TryTake() {
    bool expected = true;
    return signalled_.compare_exchange_strong(expected, false, std::memory_order_acq_rel);
  }

 private:
  std::atomic<bool> signalled_;
};

// Sets the event when it goes out of scope, so that a lock taken with it is released on
// every way out.
class SetOnExit {
 public:
  explicit SetOnExit(TSimpleEvent& event) : event_(event) {}
  ~SetOnExit() { event_.SetEvent(); }
  SetOnExit(const SetOnExit&) = delete;
  SetOnExit& operator=(const SetOnExit&) = delete;

 private:
  TSimpleEvent& event_;
};

// Takes the event as a lock: tests it without waiting and, while it is taken, services the
// calling thread's messages once and tests again, with no limit. Returns false only when
// the wait itself fails, which an event of ours never does.
bool TakeServicingMessages(TSimpleEvent& event);

}  // namespace platform
