#pragma once
#include <mutex>
#include <vector>

#include "platform/gui/Application.h"

// Answers every platform::MessageBox call with OK instead of showing a window, and keeps
// what each showed. Installed for its own life.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  std::vector<platform::MessageBoxCall> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::MessageBoxCall> calls_;
};
