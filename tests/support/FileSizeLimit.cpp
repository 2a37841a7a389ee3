/*
 * Sets SIGXFSZ to be ignored and lowers the soft file-size limit. It keeps both earlier settings
 * so that the destructor can put them back in reverse order.
 */
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  EXPECT_EQ(sigaction(SIGXFSZ, &ignore, &previousAction_), 0);
  EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit_), 0);
  rlimit limit = previousLimit_;
  limit.rlim_cur = bytes;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &previousLimit_);
  sigaction(SIGXFSZ, &previousAction_, nullptr);
}
