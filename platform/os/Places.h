#pragma once
#include <string>

// Where the platform keeps its files. VANTOREL_ROOT, when set, relocates all of them
// below one folder (tests, demos), as a prefix would.
namespace platform {

std::string MachineHivePath();            // /var/lib/vantorel/machine.db
std::string UserHivePath();               // ${XDG_CONFIG_HOME:-~/.config}/vantorel/user.db
std::string MonitorPresencePath();        // /var/lib/vantorel/monitors.lock, beside the machine hive
std::string CommonAppDataFolder();        // /var/lib
std::string SingleInstanceLockPath();     // $XDG_RUNTIME_DIR/Vantorel.lock, else /tmp/Vantorel-<uid>.lock

}  // namespace platform
