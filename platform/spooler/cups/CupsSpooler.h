#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/spooler/Spooler.h"
#include "platform/spooler/cups/Endpoint.h"
#include "platform/spooler/cups/EventPump.h"
#include "platform/spooler/cups/Naming.h"
#include "platform/spooler/cups/Registrations.h"

namespace spooler::cups {

// The spooler on a CUPS scheduler. Listing and opening printers use a connection of the
// calling thread's own; notifications come from one event pump, started by the first
// registration and shared by all.
class CupsSpooler : public Spooler {
 public:
  // The scheduler of libcups' own rules, as the constructing thread sees them.
  CupsSpooler();
  explicit CupsSpooler(Endpoint endpoint, EventPump::Settings settings = {});
  ~CupsSpooler() override;

  bool EnumPrinters(std::vector<PrinterInfo>& printers) override;
  PrinterHandle OpenPrinter(const std::string& printerName) override;
  void ClosePrinter(PrinterHandle printer) override;
  ChangeHandle FindFirstPrinterChangeNotification(PrinterHandle printer, uint32_t filter,
                                                  const NotifyOptions& options) override;
  WaitResult WaitForChange(ChangeHandle change, int timeoutMs,
                           const platform::TWaitableFlag* stop = nullptr) override;
  bool FindNextPrinterChangeNotification(ChangeHandle change, uint32_t& changeReason,
                                         const NotifyOptions& options, NotifyInfo*& data) override;
  void FreePrinterNotifyInfo(NotifyInfo* data) override;
  void FindClosePrinterChangeNotification(ChangeHandle change) override;

 private:
  EventPump& Pump();

  Endpoint endpoint_;
  EventPump::Settings settings_;
  HostNaming naming_;
  Registrations registrations_;

  std::mutex mutex_;
  std::map<PrinterHandle, std::string> printers_;  // the queue of each open printer
  PrinterHandle nextPrinter_ = 1;
  std::unique_ptr<EventPump> pump_;  // last: it delivers into registrations_
};

// The entries of a notification that the options ask for.
NotifyInfo* ToNotifyInfo(const Notification& notification, const NotifyOptions& options);

}  // namespace spooler::cups
