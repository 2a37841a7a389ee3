/*
 * Builds the notification entries the back-ends hand out and keeps the process-wide spooler.
 * TheSpooler makes the CUPS back-end on its first call, and InstallSpooler swaps in another one;
 * both take the same mutex, so neither sees the slot half set.
 */
#include "platform/spooler/Spooler.h"

#include <mutex>
#include <utility>

#include "platform/spooler/cups/CupsSpooler.h"

namespace spooler {

namespace {
std::mutex installedMutex;
// A function-local static, so the slot exists on first use whatever order statics start in.
std::unique_ptr<Spooler>& Installed() {
  static std::unique_ptr<Spooler> installed;
  return installed;
}
}  // namespace

NotifyEntry JobText(int32_t jobId, uint16_t field, std::string text) {
  NotifyEntry entry;
  entry.type = NotifyType::Job;
  entry.field = field;
  entry.id = jobId;
  entry.text = std::move(text);
  return entry;
}

NotifyEntry JobNumber(int32_t jobId, uint16_t field, uint32_t number) {
  NotifyEntry entry;
  entry.type = NotifyType::Job;
  entry.field = field;
  entry.id = jobId;
  entry.number = number;
  return entry;
}

NotifyEntry JobCopies(int32_t jobId, int16_t copies) {
  NotifyEntry entry;
  entry.type = NotifyType::Job;
  entry.field = kJobDevMode;
  entry.id = jobId;
  entry.deviceMode.copies = copies;
  return entry;
}

// Here id holds the job the printer entry tells of, 0 when none.
NotifyEntry PrinterNumber(uint16_t field, uint32_t number, int32_t jobId) {
  NotifyEntry entry;
  entry.type = NotifyType::Printer;
  entry.field = field;
  entry.id = jobId;
  entry.number = number;
  return entry;
}

Spooler& TheSpooler() {
  std::lock_guard lock(installedMutex);
  if (!Installed()) Installed() = std::make_unique<cups::CupsSpooler>();
  // After a later InstallSpooler, this reference names the back-end that call returned, alive only
  // while its caller keeps it.
  return *Installed();
}

std::unique_ptr<Spooler> InstallSpooler(std::unique_ptr<Spooler> spooler) {
  std::lock_guard lock(installedMutex);
  // Returns null when no back-end had been made or installed yet.
  return std::exchange(Installed(), std::move(spooler));
}

}  // namespace spooler
