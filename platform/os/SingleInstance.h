#pragma once
#include <string>

namespace platform {

// The single-instance lock: an exclusive lock held on a file. The kernel drops it when the
// process ends, however it ends, so a program that crashed never blocks the next start.
class TSingleInstance {
 public:
  // Tries to take the lock at once, on the file at path (made, with its folders, when
  // missing). Never waits for another holder.
  explicit TSingleInstance(const std::string& path);
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True while this object holds the lock. False when another holds it or when the lock
  // could not be taken at all (LastError says why).
  bool Owned() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace platform
