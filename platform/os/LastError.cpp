#include "platform/os/LastError.h"

#include <cerrno>
#include <cstring>

namespace platform {

int LastError() { return errno; }

void SetLastError(int code) { errno = code; }

std::string ErrorText(int code) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + "\n";
}

}  // namespace platform
