#pragma once
#include <sys/resource.h>

#include <csignal>

// For its life, files of this process cannot grow beyond the given size: a write past it
// writes what fits and the next one fails with EFBIG (SIGXFSZ is ignored meanwhile, as it
// would otherwise end the process). The earlier limit and signal action come back after.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previousLimit_{};
  struct sigaction previousAction_ {};
};
