#pragma once
#include <string>

#include "shared/dmRegistry.h"

// What the registry tests and their second program (registry_client) agree on.
namespace registry_client {

inline constexpr const char* kKey = "SOFTWARE\\Vantorel\\Test";

// A long text that tells, from itself alone, whether it was read whole: its writer and round
// repeated to a fixed length.
inline std::string SharedText(const std::string& writer, int round) {
  const std::string unit = writer + ":" + std::to_string(round) + ";";
  std::string text;
  while (text.size() < 4000) text += unit;
  return text;
}

inline bool IsSharedText(const std::string& text) {
  const size_t colon = text.find(':');
  const size_t semicolon = text.find(';');
  if (colon == std::string::npos || semicolon == std::string::npos || colon > semicolon) return false;
  const std::string round = text.substr(colon + 1, semicolon - colon - 1);
  if (round.empty() || round.find_first_not_of("0123456789") != std::string::npos) return false;
  return text == SharedText(text.substr(0, colon), std::stoi(round));
}

// One round of a writer on the machine hive: adds 1 to its own integer (read, add, write),
// then writes and reads back the shared text "Shared" that other writers write meanwhile.
// What went wrong, or "" when nothing did.
inline std::string HammerRound(TdmRegistryCtl& registry, const std::string& own, int round) {
  const std::string where = own + " round " + std::to_string(round) + ": ";
  const int count = registry.ReadInteger(platform::HKEY_LOCAL_MACHINE, kKey, own);
  if (!registry.WriteInteger(platform::HKEY_LOCAL_MACHINE, kKey, own, count + 1)) return where + "integer write failed";
  if (!registry.WriteString(platform::HKEY_LOCAL_MACHINE, kKey, "Shared", SharedText(own, round)))
    return where + "text write failed";
  const std::string seen = registry.ReadString(platform::HKEY_LOCAL_MACHINE, kKey, "Shared");
  if (!IsSharedText(seen)) return where + "torn text " + seen.substr(0, 60);
  return "";
}

}  // namespace registry_client
