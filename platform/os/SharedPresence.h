#pragma once
#include <string>

namespace platform {

// A presence that every process holding the same file shares: a shared lock on the file,
// which the kernel drops when a process ends, however it ends. The one that leaves last can
// tell that it is the last.
class TSharedPresence {
 public:
  // Joins at once, opening the file (made when missing). A file that cannot be opened
  // leaves the object without a presence.
  explicit TSharedPresence(const std::string& path);
  ~TSharedPresence();
  TSharedPresence(const TSharedPresence&) = delete;
  TSharedPresence& operator=(const TSharedPresence&) = delete;

  // Leaves; true when no other holder was left, or when this object never held a presence.
  // Of holders that leave at the same time, at least one is told that it is the last.
  bool LeaveLast();

 private:
  int fd_ = -1;
};

}  // namespace platform
