/*
 * Reads the host name and the user's account name through POSIX calls, giving empty strings on
 * failure.
 */
#include "platform/os/SystemInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace platform {

std::string ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte is held back, so the zeroed buffer stays terminated even when a long name is cut
  // short.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string LoggedOnUserName() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

}  // namespace platform
