/*
 * Checks where the platform places its files. With VANTOREL_ROOT set, the hives, app data folder
 * and lock path all move under it. Without it, the machine hive sits at a fixed path and the user
 * hive follows XDG_CONFIG_HOME, or HOME/.config when that is unset. ScopedEnv sets or unsets one
 * variable and restores it on scope exit, so tests do not leak environment into each other.
 */
#include "platform/Places.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/SystemInfo.h"

using namespace platform;

namespace {

// Sets (or, given nothing, unsets) one environment variable for a test's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The getenv pointer is copied into a string before Set, because setenv may invalidate it.
    if (const char* old = std::getenv(name)) previous_ = old;
    Set(value);
  }
  // If the variable was absent, previous_ is empty and the destructor unsets it again.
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

  const char* name_;
  std::optional<std::string> previous_;
};

TEST(Places, TheRootRelocatesEveryPlace) {
  ScopedEnv root("VANTOREL_ROOT", "/r");
  EXPECT_EQ(MachineHivePath(), "/r/registry/machine.db");
  // Only the user hive carries the logged-on user's name, e.g. "/r/registry/user-<name>.db".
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
  // Declared after the inner scope has restored XDG_CONFIG_HOME, so the guards unwind in reverse
  // order and each restores the value it saw.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(UserHivePath(), "/home/u/.config/vantorel/user.db");
}

}  // namespace
