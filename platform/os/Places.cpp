#include "platform/os/Places.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/os/SystemInfo.h"

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Root() { return Env("VANTOREL_ROOT"); }

}  // namespace

std::string MachineHivePath() {
  const std::string root = Root();
  return root.empty() ? "/var/lib/vantorel/machine.db" : root + "/registry/machine.db";
}

std::string MonitorPresencePath() {
  const std::string root = Root();
  return root.empty() ? "/var/lib/vantorel/monitors.lock" : root + "/registry/monitors.lock";
}

std::string UserHivePath() {
  const std::string root = Root();
  if (!root.empty()) return root + "/registry/user-" + LoggedOnUserName() + ".db";
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = Env("HOME") + "/.config";
  return config + "/vantorel/user.db";
}

std::string CommonAppDataFolder() {
  const std::string root = Root();
  return root.empty() ? "/var/lib" : root + "/appdata";
}

std::string SingleInstanceLockPath() {
  const std::string root = Root();
  if (!root.empty()) return root + "/run/Vantorel.lock";
  // One monitor per logged-on user: the runtime folder is the user's own; the shared /tmp
  // needs the user in the name, or the first user would lock out every other one.
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime + "/Vantorel.lock";
  return "/tmp/Vantorel-" + std::to_string(::getuid()) + ".lock";
}

}  // namespace platform
