/*
 * Keeps a pending-notification queue per registration under one mutex, which is shared by the
 * event pump (Deliver, DeliverToAll) and the watchers (Wait, Take). Each notification is masked by
 * a registration's filter before it is queued. A notification for a printer with no registration
 * is held with its time, and Add drains the held notifications into the next registration of that
 * printer. Remove moves whatever is still pending into the held store and wakes its waiters. Held
 * entries older than holdFor_ are pruned lazily by Add, Remove and an undelivered Deliver.
 */
#include "platform/spooler/cups/Registrations.h"

#include <algorithm>
#include <utility>

namespace spooler::cups {

Registrations::Registrations(std::chrono::milliseconds holdFor, std::function<Clock::time_point()> now)
    : holdFor_(holdFor), now_(std::move(now)) {}

ChangeHandle Registrations::Add(const std::string& printer, uint32_t filter) {
  auto registration = std::make_shared<Registration>();
  registration->printer = printer;
  registration->filter = filter;
  std::lock_guard lock(mutex_);
  // Pruning first means only notifications still inside holdFor_ reach the new registration, in
  // arrival order and through its filter.
  ForgetOldHeld(now_());
  if (auto held = held_.find(printer); held != held_.end()) {
    for (const Held& h : held->second) Queue(*registration, h.notification);
    held_.erase(held);
  }
  // Handles count up from 1.
  ChangeHandle handle = nextHandle_++;
  registrations_[handle] = std::move(registration);
  return handle;
}

bool Registrations::Remove(ChangeHandle change) {
  std::lock_guard lock(mutex_);
  auto found = registrations_.find(change);
  if (found == registrations_.end()) return false;
  Registration& registration = *found->second;
  // What its watcher has not taken yet goes to the printer's next registration, ahead of
  // whatever comes before that one is made.
  const Clock::time_point now = now_();
  ForgetOldHeld(now);
  // Re-held at the current time, so each gets a fresh holdFor_ window.
  for (Notification& notification : registration.pending) Hold(registration.printer, now, std::move(notification));
  registration.pending.clear();
  // closed is set before waking, so a Wait still holding its shared_ptr returns Failed. That
  // shared_ptr keeps the Registration alive after the erase.
  registration.closed = true;
  registration.signal.notify_all();
  registrations_.erase(found);
  return true;
}

void Registrations::Deliver(const Delivery& delivery) {
  std::lock_guard lock(mutex_);
  bool delivered = false;
  for (auto& [handle, registration] : registrations_) {
    if (registration->printer != delivery.printer) continue;
    Queue(*registration, delivery.notification);
    delivered = true;
  }
  // A registration whose filter drops every reason still counts as delivered, so the notification
  // is not held.
  if (delivered) return;
  Clock::time_point now = now_();
  ForgetOldHeld(now);
  Hold(delivery.printer, now, delivery.notification);
}

void Registrations::Hold(const std::string& printer, Clock::time_point now, Notification notification) {
  held_[printer].push_back({now, std::move(notification)});
}

// Nothing is held for printers without a registration.
void Registrations::DeliverToAll(const Notification& notification) {
  std::lock_guard lock(mutex_);
  for (auto& [handle, registration] : registrations_) Queue(*registration, notification);
}

WaitResult Registrations::Wait(ChangeHandle change, int timeoutMs, const platform::TWaitableFlag* stop) {
  std::shared_ptr<Registration> registration;
  {
    std::lock_guard lock(mutex_);
    auto found = registrations_.find(change);
    if (found == registrations_.end()) return WaitResult::Failed;
    registration = found->second;
  }
  // Made before the flag is first tested, and ended only after the lock below is given up
  // (raising takes the flag's lock, then this one).
  std::optional<platform::TWaitableFlag::Waker> waker;
  if (stop != nullptr) {
    // The lambda captures the shared_ptr so it stays valid after Remove, and it takes mutex_ so
    // the notify cannot slip between the ready test and the wait.
    waker.emplace(*stop, [this, registration] {
      std::lock_guard lock(mutex_);
      registration->signal.notify_all();
    });
  }
  std::unique_lock lock(mutex_);
  const auto ready = [&] {
    return registration->closed || !registration->pending.empty() || (stop != nullptr && stop->load());
  };
  if (timeoutMs == kWaitForever) {
    registration->signal.wait(lock, ready);
  } else {
    // A negative timeout acts as 0: the predicate is tested once and the call returns.
    registration->signal.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), ready);
  }
  // Closed outranks pending. A raised stop flag with nothing pending reports Timeout.
  if (registration->closed) return WaitResult::Failed;
  return registration->pending.empty() ? WaitResult::Timeout : WaitResult::Signalled;
}

bool Registrations::Take(ChangeHandle change, std::optional<Notification>& next) {
  std::lock_guard lock(mutex_);
  auto found = registrations_.find(change);
  if (found == registrations_.end()) return false;
  auto& pending = found->second->pending;
  // Cleared first, so an empty queue leaves next empty even when the caller passes a filled
  // optional.
  next.reset();
  if (!pending.empty()) {
    next = std::move(pending.front());
    pending.pop_front();
  }
  return true;
}

void Registrations::Queue(Registration& registration, const Notification& notification) {
  // Only the reasons the filter keeps are queued: AddJob|SetJob under a SetJob filter queues
  // SetJob, with the entries unchanged.
  uint32_t reason = notification.reason & registration.filter;
  if (reason == 0) return;
  registration.pending.push_back(Notification{reason, notification.entries});
  registration.signal.notify_all();
}

void Registrations::ForgetOldHeld(Clock::time_point now) {
  for (auto printer = held_.begin(); printer != held_.end();) {
    auto& held = printer->second;
    while (!held.empty() && now - held.front().at > holdFor_) held.pop_front();
    printer = held.empty() ? held_.erase(printer) : std::next(printer);
  }
}

}  // namespace spooler::cups
