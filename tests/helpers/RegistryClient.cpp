// A second program on the registry for the registry module's tests, run with the test's
// VANTOREL_ROOT:
//   registry_client hammer <own name> <rounds>
//     runs HammerRound (RegistryClient.h) <rounds> times; the first fault ends it with exit
//     code 1.
//   registry_client write <value name> <integer>
//     writes the integer under registry_client::kKey of HKEY_LOCAL_MACHINE, as the stop tool
//     writes the status value.
//   registry_client as-user <uid> <value name>
//     drops to <uid>, then prints "read=<ReadInteger> overwrite=<WriteInteger result>
//     create=<WriteInteger into a new key result>".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "shared/dmRegistry.h"
#include "tests/helpers/RegistryClient.h"

namespace {

using platform::HKEY_LOCAL_MACHINE;

int Hammer(const std::string& own, int rounds) {
  TdmRegistryCtl registry;
  for (int round = 0; round < rounds; ++round) {
    const std::string fault = registry_client::HammerRound(registry, own, round);
    if (!fault.empty()) {
      std::fprintf(stderr, "%s\n", fault.c_str());
      return 1;
    }
  }
  return 0;
}

int AsUser(uid_t uid, const std::string& name) {
  if (setgid(uid) != 0 || setuid(uid) != 0) {
    std::perror("setuid");
    return 1;
  }
  TdmRegistryCtl registry;
  const int read = registry.ReadInteger(HKEY_LOCAL_MACHINE, registry_client::kKey, name);
  const bool overwrite = registry.WriteInteger(HKEY_LOCAL_MACHINE, registry_client::kKey, name, read + 1);
  const bool create = registry.WriteInteger(HKEY_LOCAL_MACHINE, std::string(registry_client::kKey) + "\\New", name, 1);
  std::printf("read=%d overwrite=%d create=%d\n", read, overwrite, create);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc == 4 ? argv[1] : "";
  try {
    if (command == "hammer") return Hammer(argv[2], std::atoi(argv[3]));
    if (command == "write") {
      return TdmRegistryCtl().WriteInteger(HKEY_LOCAL_MACHINE, registry_client::kKey, argv[2], std::atoi(argv[3])) ? 0 : 1;
    }
    if (command == "as-user") return AsUser(static_cast<uid_t>(std::atoi(argv[2])), argv[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  std::fprintf(stderr, "usage: registry_client hammer <name> <rounds> | write <name> <integer> | as-user <uid> <name>\n");
  return 2;
}
