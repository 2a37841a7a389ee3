#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/spooler/Spooler.h"
#include "platform/spooler/cups/Notification.h"

namespace spooler::cups {

// The registrations for change notifications, each with its queue of pending notifications
// and a condition its watcher waits on. Safe between the event pump and every watcher.
//
// Notifications for a printer that has no registration are held for a short while and
// handed to the next registration of that printer, and so are those that a registration
// still had pending when it was closed: a watcher re-opening its printer closes its
// registration before it makes the new one, and watchers register one after another at
// start; nothing that happens in between is lost.
class Registrations {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Registrations(std::chrono::milliseconds holdFor = std::chrono::seconds(10),
                         std::function<Clock::time_point()> now = Clock::now);

  ChangeHandle Add(const std::string& printer, uint32_t filter);
  bool Remove(ChangeHandle change);

  void Deliver(const Delivery& delivery);
  // To every registration (events may have been lost).
  void DeliverToAll(const Notification& notification);

  // Failed for an unknown registration. A raised stop flag ends the wait as a time-out
  // once nothing is pending (Spooler::WaitForChange).
  WaitResult Wait(ChangeHandle change, int timeoutMs, const platform::TWaitableFlag* stop = nullptr);
  // The oldest pending notification, or nothing when none is pending. False for an unknown
  // registration.
  bool Take(ChangeHandle change, std::optional<Notification>& next);

 private:
  struct Registration {
    std::string printer;
    uint32_t filter = 0;
    std::deque<Notification> pending;
    std::condition_variable signal;
    bool closed = false;
  };
  struct Held {
    Clock::time_point at;
    Notification notification;
  };

  static void Queue(Registration& registration, const Notification& notification);
  void Hold(const std::string& printer, Clock::time_point now, Notification notification);
  void ForgetOldHeld(Clock::time_point now);

  std::chrono::milliseconds holdFor_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::map<ChangeHandle, std::shared_ptr<Registration>> registrations_;
  std::map<std::string, std::deque<Held>> held_;
  ChangeHandle nextHandle_ = 1;
};

}  // namespace spooler::cups
