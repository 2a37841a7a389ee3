#include "platform/os/Thread.h"

namespace platform {

TThread::~TThread() { WaitFor(); }

void TThread::Resume() {
  if (!thread_.joinable()) thread_ = std::thread(&TThread::Run, this);
}

void TThread::WaitFor() {
  if (bodyId_.load() == std::this_thread::get_id()) return;
  if (thread_.joinable()) thread_.join();
}

void TThread::Run() {
  bodyId_.store(std::this_thread::get_id());
  // An exception must not take the whole program down with it: the body ends, that is all.
  try {
    Execute();
  } catch (...) {
  }
  finished_.store(true, std::memory_order_release);
}

}  // namespace platform
