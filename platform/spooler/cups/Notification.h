#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/spooler/Spooler.h"

namespace spooler::cups {

// One notification for the registrations of one printer: a change reason and its entries.
struct Notification {
  uint32_t reason = 0;
  std::vector<NotifyEntry> entries;  // empty: a change without data
};

// What every registration receives when events may have been lost: a change of every job
// kind without data, which the watcher answers by opening its printer again.
inline constexpr uint32_t kLostEventsReason = kChangeAddJob | kChangeSetJob | kChangeDeleteJob | kChangeWriteJob;
inline Notification LostEvents() { return Notification{kLostEventsReason, {}}; }

// A notification addressed to the registrations of a printer (a CUPS queue name).
struct Delivery {
  std::string printer;
  Notification notification;
};

}  // namespace spooler::cups
