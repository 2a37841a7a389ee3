#pragma once
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/spooler/cups/Connection.h"
#include "platform/spooler/cups/JobTracker.h"
#include "platform/spooler/cups/Naming.h"
#include "platform/spooler/cups/Registrations.h"
#include "platform/spooler/cups/Subscription.h"

namespace spooler::cups {

// The one thread of a process that listens to the scheduler: a server-wide subscription on
// a connection of its own, pulled at the pace of what happens. Each job event is turned into
// notifications for the registrations of the job's printer. When events may have been lost
// (a failed request, an unknown or expired subscription, a gap in the sequence numbers, the
// scheduler stopped or started, the connection replaced) it subscribes anew, catches up
// with the jobs still queued and with the jobs that ended since the last poll that left no
// event unseen. After anything but a mere gap (which the catch-up makes up for) every
// registration is given a job change without data as well, so that its watcher opens its
// printer again.
class EventPump {
 public:
  struct Settings {
    PollPace pace;
    std::chrono::milliseconds retryInterval{250};
    std::chrono::seconds lease{300};
  };

  EventPump(Endpoint endpoint, Registrations& registrations, HostNaming naming, Settings settings);
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // Waits until the pump holds a subscription; false when it has none within the time.
  bool WaitLive(std::chrono::milliseconds timeout);

 private:
  void Run();
  bool Establish();
  bool TakeHistory();
  bool CatchUp(std::vector<Delivery>& deliveries);
  enum class PollResult { Polled, Gap, Failed };
  PollResult Poll(bool& eventsCame);
  bool Handle(const Event& event);
  void Drop();
  void Deliver(const std::vector<Delivery>& deliveries);
  void SetLive(bool live);
  bool Stopping();
  void Pause(std::chrono::milliseconds interval);

  Settings settings_;
  Connection connection_;
  Registrations& registrations_;
  JobTracker tracker_;
  EventSequence sequence_;
  LeaseSchedule lease_;
  std::optional<int> subscription_;
  // The scheduler's time of the last poll after which no event was unseen; nothing before
  // the first subscription.
  std::optional<time_t> lastSeen_;
  bool wasLive_ = false;
  bool tellLost_ = false;  // the next subscription tells every registration of lost events

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool live_ = false;
  std::thread thread_;
};

}  // namespace spooler::cups
