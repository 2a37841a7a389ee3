#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, the calling thread cannot read or write files past their permissions,
// even as root: it drops the capabilities that override them from its effective set (and
// puts them back at the end). Tests run as root use it to meet a file that cannot be
// opened. Capabilities belong to each thread, so other threads keep theirs.
class WithoutFileAccessOverride {
 public:
  WithoutFileAccessOverride() {
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    syscall(SYS_capset, &header_, reduced);
  }
  ~WithoutFileAccessOverride() { syscall(SYS_capset, &header_, saved_); }
  WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
  WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};
