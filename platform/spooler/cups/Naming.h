#pragma once
#include <string>

#include "platform/spooler/Spooler.h"
#include "platform/spooler/cups/Requests.h"

// How CUPS names map onto the names the watcher and the printer listing expect.
namespace spooler::cups {

// The listing entry of a queue. A queue of this computer has an empty server name. A queue
// that is a connection to another computer's print queue (CUPS marks it remote, or its
// device sends jobs on to another scheduler's queue or to a shared printer) carries that
// computer's name as "\\host", and its printer name begins with it: "\\host\queue".
PrinterInfo ListingEntry(const QueueInfo& queue);

// The queue that a listed printer name stands for (the inverse of ListingEntry's name).
std::string QueueOfPrinterName(const std::string& printerName);

// The machine of a job: two backslashes and the computer name. CUPS reports a job of this
// computer as coming from localhost; that is this computer's name.
std::string MachineName(const std::string& originatingHost, const std::string& computerName);

}  // namespace spooler::cups
