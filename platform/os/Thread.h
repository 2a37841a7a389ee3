#pragma once
#include <atomic>
#include <memory>
#include <thread>

namespace platform {

// A worker thread whose body, Execute, starts only after the object is fully constructed.
// Create one with TThread::Start<T>(...). Every derived class calls WaitFor() in its own
// destructor: by the time this base destructor runs, the derived part is gone, and a body
// that has not yet reached Execute would call a pure virtual function.
class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // Constructs T and starts its body unless createSuspended is true (then Resume starts it).
  template <class T, class... Args>
  static std::unique_ptr<T> Start(bool createSuspended, Args&&... args) {
    auto thread = std::make_unique<T>(std::forward<Args>(args)...);
    if (!createSuspended) thread->Resume();
    return thread;
  }

  void Resume();
  // Blocks until the body has ended (at once when it never started).
  void WaitFor();
  // True once the body has ended, whichever way; never blocks.
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

 protected:
  TThread() = default;
  virtual void Execute() = 0;

 private:
  void Run();
  std::atomic<bool> finished_{false};
  // Set by the body first thing, so that a body waiting for itself never touches thread_,
  // which the starting thread may still be writing.
  std::atomic<std::thread::id> bodyId_{};
  std::thread thread_;
};

}  // namespace platform
