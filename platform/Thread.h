#pragma once
#include <memory>
#include <thread>

namespace platform {

// A worker thread whose body, Execute, starts only after the object is fully constructed.
// Create one with TThread::Start<T>(...). The destructor waits for the body to end;
// a derived class whose body uses its own members calls WaitFor() in its destructor.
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

 protected:
  TThread() = default;
  virtual void Execute() = 0;

 private:
  void Run();
  std::thread thread_;
};

}  // namespace platform
