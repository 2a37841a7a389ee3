#include "platform/os/WaitableFlag.h"

#include <utility>

namespace platform {

void TWaitableFlag::store(bool raised) {
  raised_.store(raised);
  if (!raised) return;
  // Under the mutex: a wait that has tested the flag before the store is blocking by now,
  // and a waker made after this point finds the flag raised when its owner tests it.
  std::lock_guard lock(mutex_);
  for (const Waker* waker : wakers_) waker->wake_();
  raisedSignal_.notify_all();
}

bool TWaitableFlag::WaitRaised(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return raisedSignal_.wait_for(lock, timeout, [this] { return raised_.load(); });
}

TWaitableFlag::Waker::Waker(const TWaitableFlag& flag, std::function<void()> wake)
    : flag_(flag), wake_(std::move(wake)) {
  std::lock_guard lock(flag_.mutex_);
  flag_.wakers_.push_back(this);
}

TWaitableFlag::Waker::~Waker() {
  std::lock_guard lock(flag_.mutex_);
  std::erase(flag_.wakers_, this);
}

}  // namespace platform
