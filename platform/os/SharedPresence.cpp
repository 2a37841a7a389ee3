#include "platform/os/SharedPresence.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

TSharedPresence::TSharedPresence(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ >= 0 && ::flock(fd_, LOCK_SH) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TSharedPresence::~TSharedPresence() {
  if (fd_ >= 0) ::close(fd_);
}

bool TSharedPresence::LeaveLast() {
  if (fd_ < 0) return true;
  // Given up first, not converted: a conversion that fails may keep the shared lock, and
  // two holders leaving together would then each see the other.
  ::flock(fd_, LOCK_UN);
  const bool last = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  ::close(fd_);
  fd_ = -1;
  return last;
}

}  // namespace platform
