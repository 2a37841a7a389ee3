/*
 * Replaces the platform message box responder with one that appends each call under a lock and
 * answers 1, and removes it again on destruction.
 */
#include "support/MessageBoxRecorder.h"

MessageBoxRecorder::MessageBoxRecorder() {
  platform::SetMessageBoxResponder([this](const platform::MessageBoxCall& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    return 1;
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { platform::SetMessageBoxResponder(nullptr); }

std::vector<platform::MessageBoxCall> MessageBoxRecorder::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
