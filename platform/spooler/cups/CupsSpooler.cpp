/*
 * Implements the spooler on a CUPS scheduler. EnumPrinters and OpenPrinter each open a short-lived
 * connection of their own. Open printers are numeric handles mapped to queue names under mutex_.
 * Change registrations live in registrations_, which one event pump fills; the first registration
 * starts that pump and waits until it holds a subscription. A failing call leaves an errno code as
 * the thread's last error.
 */
#include "platform/spooler/cups/CupsSpooler.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/os/LastError.h"
#include "platform/os/SystemInfo.h"
#include "platform/spooler/cups/Naming.h"
#include "platform/spooler/cups/Requests.h"

namespace spooler::cups {

namespace {
// A registration waits this long for the pump's first subscription (the scheduler may be
// starting); an unreachable scheduler fails the registration.
constexpr std::chrono::seconds kSubscribeTimeout{10};

// An entry passes only when its field appears in the list for its type, printer or job; an empty
// list passes nothing.
bool Asked(const NotifyOptions& options, const NotifyEntry& entry) {
  const auto& fields = entry.type == NotifyType::Printer ? options.printerFields : options.jobFields;
  return std::find(fields.begin(), fields.end(), entry.field) != fields.end();
}
}  // namespace

CupsSpooler::CupsSpooler() : CupsSpooler(Endpoint::FromEnvironment()) {}

// naming_ reads endpoint_, which is declared before it and so is already moved in.
CupsSpooler::CupsSpooler(Endpoint endpoint, EventPump::Settings settings)
    : endpoint_(std::move(endpoint)), settings_(settings), naming_(platform::ComputerName(), HostNaming::SchedulerHost(endpoint_)) {}

CupsSpooler::~CupsSpooler() = default;

bool CupsSpooler::EnumPrinters(std::vector<PrinterInfo>& printers) {
  Connection connection(endpoint_);
  std::vector<QueueInfo> queues;
  if (!ListQueues(connection, queues)) {
    platform::SetLastError(connection.error());
    return false;
  }
  // Cleared only after a listing succeeds, so a failure leaves the caller's vector untouched.
  printers.clear();
  for (const QueueInfo& queue : queues) printers.push_back(naming_.ListingEntry(queue));
  return true;
}

PrinterHandle CupsSpooler::OpenPrinter(const std::string& printerName) {
  std::string queue = QueueOfPrinterName(printerName);
  // An empty queue means the name maps to no queue of this scheduler.
  if (queue.empty()) {
    platform::SetLastError(ENOENT);
    return 0;
  }
  Connection connection(endpoint_);
  if (!QueueExists(connection, queue)) {
    platform::SetLastError(connection.error());
    return 0;
  }
  std::lock_guard lock(mutex_);
  // Handles start at 1 and only grow, so 0 keeps meaning none and a closed handle is never handed
  // out again.
  PrinterHandle handle = nextPrinter_++;
  printers_[handle] = queue;
  return handle;
}

void CupsSpooler::ClosePrinter(PrinterHandle printer) {
  std::lock_guard lock(mutex_);
  // Closing an unknown handle does nothing.
  printers_.erase(printer);
}

ChangeHandle CupsSpooler::FindFirstPrinterChangeNotification(PrinterHandle printer, uint32_t filter,
                                                             const NotifyOptions&) {
  std::string queue;
  {
    std::lock_guard lock(mutex_);
    auto found = printers_.find(printer);
    if (found == printers_.end()) {
      platform::SetLastError(EBADF);
      return kInvalidChange;
    }
    queue = found->second;
  }
  // Pump() starts the pump on first use; the registration is added only once it is live, up to ten
  // seconds later.
  if (!Pump().WaitLive(kSubscribeTimeout)) {
    platform::SetLastError(EHOSTDOWN);
    return kInvalidChange;
  }
  return registrations_.Add(queue, filter);
}

WaitResult CupsSpooler::WaitForChange(ChangeHandle change, int timeoutMs, const platform::TWaitableFlag* stop) {
  WaitResult result = registrations_.Wait(change, timeoutMs, stop);
  if (result == WaitResult::Failed) platform::SetLastError(EBADF);
  return result;
}

bool CupsSpooler::FindNextPrinterChangeNotification(ChangeHandle change, uint32_t& changeReason,
                                                    const NotifyOptions& options, NotifyInfo*& data) {
  // Reset first, so a failed call leaves reason 0 and no data.
  changeReason = 0;
  data = nullptr;
  std::optional<Notification> next;
  if (!registrations_.Take(change, next)) {
    platform::SetLastError(EBADF);
    return false;
  }
  // No pending notification is still a success, with reason 0 and no data.
  if (next) {
    changeReason = next->reason;
    // If the options filter out every entry, data is still returned, with no entries.
    if (!next->entries.empty()) data = ToNotifyInfo(*next, options);
  }
  return true;
}

// Pairs with the new in ToNotifyInfo.
void CupsSpooler::FreePrinterNotifyInfo(NotifyInfo* data) { delete data; }

void CupsSpooler::FindClosePrinterChangeNotification(ChangeHandle change) { registrations_.Remove(change); }

EventPump& CupsSpooler::Pump() {
  std::lock_guard lock(mutex_);
  // pump_ is declared last, so it is destroyed first and its thread stops before registrations_
  // goes.
  if (!pump_) pump_ = std::make_unique<EventPump>(endpoint_, registrations_, naming_, settings_);
  return *pump_;
}

NotifyInfo* ToNotifyInfo(const Notification& notification, const NotifyOptions& options) {
  // The caller owns the result until FreePrinterNotifyInfo.
  auto info = new NotifyInfo;
  for (const NotifyEntry& entry : notification.entries) {
    if (Asked(options, entry)) info->entries.push_back(entry);
  }
  return info;
}

}  // namespace spooler::cups
