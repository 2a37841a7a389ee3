#pragma once
#include <string>

#include "platform/spooler/Spooler.h"
#include "platform/spooler/cups/Endpoint.h"
#include "platform/spooler/cups/Requests.h"

// How CUPS names map onto the names the watcher and the printer listing expect.
namespace spooler::cups {

// The computers that a scheduler's names refer to: this computer, and the one the
// scheduler runs on when that is another (reached over the network through CUPS_SERVER or
// client.conf). To such a scheduler "localhost" is its own computer, not ours, and its
// queues are printers of that computer.
class HostNaming {
 public:
  // schedulerHost: empty when the scheduler runs on this computer.
  explicit HostNaming(std::string computerName, std::string schedulerHost = {});
  // The computer the endpoint's scheduler runs on: empty for a local socket, a loopback
  // address or a name or address of this computer.
  static std::string SchedulerHost(const Endpoint& endpoint);

  // The listing entry of a queue. A printer of this computer has an empty server name. A
  // printer of another computer carries that computer's name as "\\host", and its printer
  // name begins with it: "\\host\queue". That is every queue of a scheduler on another
  // computer, and a queue that CUPS marks remote or whose device sends jobs on to another
  // scheduler's queue or to a shared printer (that computer's name then).
  PrinterInfo ListingEntry(const QueueInfo& queue) const;

  // The machine of a job: two backslashes and the computer name. CUPS names the computer a
  // job came from by the peer's host name or address; each name and address of this
  // computer (loopback included, for a scheduler of this computer) stands for
  // computerName.
  std::string MachineName(const std::string& originatingHost) const;

 private:
  std::string computerName_;
  std::string schedulerHost_;
};

// The queue that a listed printer name stands for (the inverse of ListingEntry's name).
std::string QueueOfPrinterName(const std::string& printerName);

}  // namespace spooler::cups
