/*
 * Checks where the place functions put the hives, the shared data folder and the single-instance
 * lock, by setting environment variables around each call. VANTOREL_ROOT moves every place under
 * one folder. Without it, the user hive follows XDG_CONFIG_HOME or else HOME, and the lock follows
 * XDG_RUNTIME_DIR. Each ScopedEnv puts its variable back when it leaves scope, so a test leaves
 * the process environment as it found it.
 */
#include "platform/os/Places.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/os/SystemInfo.h"

using namespace platform;

namespace {

// Sets (or, given nothing, unsets) one environment variable for a test's life.
class ScopedEnv {
 public:
  // Remembers the current value before changing it, so the destructor can restore either that
  // value or, if the variable was unset, its absence.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    Set(value);
  }
  // Nested objects unwind in reverse order, so each restores exactly the value it saw on entry.
  ~ScopedEnv() { Set(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

  // The name is not copied: it must outlive the object, as the string literals passed here do.
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(Places, TheRootRelocatesEveryPlace) {
  ScopedEnv root("VANTOREL_ROOT", "/r");
  EXPECT_EQ(MachineHivePath(), "/r/registry/machine.db");
  // Under a root the user hive carries the logged-on user's name, so each user gets a file of its
  // own.
  EXPECT_EQ(UserHivePath(), "/r/registry/user-" + LoggedOnUserName() + ".db");
  EXPECT_EQ(CommonAppDataFolder(), "/r/appdata");
  EXPECT_EQ(SingleInstanceLockPath(), "/r/run/Vantorel.lock");
}

TEST(Places, WithoutARootTheUserHiveFollowsTheConfigFolder) {
  ScopedEnv root("VANTOREL_ROOT", std::nullopt);
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(MachineHivePath(), "/var/lib/vantorel/machine.db");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(UserHivePath(), "/cfg/vantorel/user.db");
  }
  // The inner scope has already put back XDG_CONFIG_HOME; this one removes it so the HOME fallback
  // is taken.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(UserHivePath(), "/home/u/.config/vantorel/user.db");
}

// One monitor per logged-on user: the user's runtime folder, else a name of the user's own.
TEST(Places, TheSingleInstanceLockIsPerUser) {
  ScopedEnv root("VANTOREL_ROOT", std::nullopt);
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(SingleInstanceLockPath(), "/run/user/1000/Vantorel.lock");
  }
  // The fallback carries the numeric user id: uid 1000, for example, gives
  // /tmp/Vantorel-1000.lock.
  const std::string ofThisUser = "/tmp/Vantorel-" + std::to_string(getuid()) + ".lock";
  // An unset and an empty XDG_RUNTIME_DIR must both fall back to /tmp.
  for (const std::optional<std::string>& runtime : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv unset("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(SingleInstanceLockPath(), ofThisUser);
  }
}

}  // namespace
