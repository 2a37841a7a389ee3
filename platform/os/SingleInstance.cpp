#include "platform/os/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/os/LastError.h"

namespace platform {

TSingleInstance::TSingleInstance(const std::string& path) {
  std::error_code ignored;  // a folder that cannot be made shows as the open's own error
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // The user's own: another user may not take it, nor learn from it that a monitor runs;
  // a link planted in a shared /tmp is not followed.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastError(errno);
    return;
  }
  // flock, not fcntl: its lock belongs to this open file, so a second open in the same
  // process is refused too, and nothing else of the process can drop it by accident.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    ::close(fd);
    SetLastError(reason);
    return;
  }
  fd_ = fd;
}

TSingleInstance::~TSingleInstance() { Release(); }

void TSingleInstance::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the last descriptor of the open file drops its lock
  fd_ = -1;
}

}  // namespace platform
