/*
 * Sets the immutable attribute on a path and clears it in the destructor, but only when setting it
 * succeeded.
 */
#include "support/Immutable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

Immutable::Immutable(const std::string& path) : path_(path) { done_ = SetFlag(true); }

Immutable::~Immutable() {
  if (done_) SetFlag(false);
}

// Rewrites the flags with only the immutable bit changed; a failed open or ioctl gives false.
bool Immutable::SetFlag(bool on) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return set;
}
