#include "platform/spooler/Spooler.h"

#include <mutex>
#include <utility>

#include "platform/spooler/cups/CupsSpooler.h"

namespace spooler {

namespace {
std::mutex installedMutex;
std::unique_ptr<Spooler>& Installed() {
  static std::unique_ptr<Spooler> installed;
  return installed;
}
}  // namespace

Spooler& TheSpooler() {
  std::lock_guard lock(installedMutex);
  if (!Installed()) Installed() = std::make_unique<cups::CupsSpooler>();
  return *Installed();
}

std::unique_ptr<Spooler> InstallSpooler(std::unique_ptr<Spooler> spooler) {
  std::lock_guard lock(installedMutex);
  return std::exchange(Installed(), std::move(spooler));
}

}  // namespace spooler
