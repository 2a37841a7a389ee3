#include "platform/spooler/cups/EventPump.h"

#include <set>
#include <utility>

namespace spooler::cups {

EventPump::EventPump(Endpoint endpoint, Registrations& registrations, HostNaming naming,
                     Settings settings)
    : settings_(settings),
      connection_(std::move(endpoint)),
      registrations_(registrations),
      tracker_(std::move(naming)),
      lease_(settings.lease),
      thread_([this] { Run(); }) {}

EventPump::~EventPump() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool EventPump::WaitLive(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return live_ || stopping_; }) && live_;
}

void EventPump::Run() {
  bool live = false;
  while (!Stopping()) {
    if (!live) {
      live = Establish();
      if (!live) {
        Pause(settings_.retryInterval);
        continue;
      }
    } else if (!Poll()) {
      Drop();
      live = false;
      continue;
    }
    Pause(settings_.pollInterval);
  }
  if (live && subscription_) CancelSubscription(connection_, *subscription_);
}

bool EventPump::Establish() {
  if (!connection_.IsOpen() && !connection_.Open()) return false;
  connection_.Replaced();
  std::optional<int> previous = subscription_;
  std::optional<int> fresh = Subscribe(connection_, static_cast<int>(settings_.lease.count()));
  if (!fresh) {
    Drop();
    return false;
  }
  subscription_ = fresh;
  sequence_ = EventSequence{};
  lease_.Renewed(LeaseSchedule::Clock::now());
  // A subscription that outlived a gap or a restart would only pile up events.
  if (previous && previous != fresh) CancelSubscription(connection_, *previous);

  std::vector<Delivery> caughtUp;
  if (!CatchUp(caughtUp)) {
    Drop();
    return false;
  }
  Deliver(caughtUp);
  if (wasLive_) registrations_.DeliverToAll(LostEvents());
  wasLive_ = true;
  SetLive(true);
  return true;
}

// Brings the tracker in line with the scheduler's queues: jobs it missed are added, jobs
// that left while it was not listening are finished.
bool EventPump::CatchUp(std::vector<Delivery>& deliveries) {
  std::vector<ActiveJob> active;
  if (!ListActiveJobs(connection_, active)) return false;
  std::set<int> queued;
  for (const ActiveJob& job : active) {
    queued.insert(job.id);
    if (tracker_.Tracks(job.id)) continue;
    JobFacts facts;
    ReadResult read = ReadJob(connection_, job.id, facts);
    if (read == ReadResult::Failed) return false;
    if (read == ReadResult::NotFound) continue;
    if (facts.printer.empty()) facts.printer = job.printer;
    auto seen = tracker_.JobSeen(facts, job.state);
    deliveries.insert(deliveries.end(), seen.begin(), seen.end());
  }
  for (int id : tracker_.TrackedJobs()) {
    if (queued.count(id) != 0) continue;
    JobFacts facts;
    ReadResult read = ReadJob(connection_, id, facts);
    if (read == ReadResult::Failed) return false;
    auto gone = tracker_.JobGone(id, read == ReadResult::Read ? std::optional(facts) : std::nullopt);
    deliveries.insert(deliveries.end(), gone.begin(), gone.end());
  }
  return true;
}

bool EventPump::Poll() {
  auto now = LeaseSchedule::Clock::now();
  if (lease_.Due(now)) {
    if (!RenewSubscription(connection_, *subscription_, static_cast<int>(settings_.lease.count()))) {
      return false;
    }
    lease_.Renewed(now);
  }
  std::vector<Event> events;
  if (FetchEvents(connection_, *subscription_, sequence_.Expected(), events) != FetchResult::Fetched) {
    return false;
  }
  for (const Event& event : events) {
    EventSequence::Verdict verdict = sequence_.Accept(event.sequence);
    if (verdict == EventSequence::Verdict::Repeat) continue;
    if (verdict == EventSequence::Verdict::Gap || !Handle(event)) return false;
  }
  return !connection_.Replaced();
}

bool EventPump::Handle(const Event& event) {
  if (event.kind.starts_with("server-")) return false;
  if (event.kind == "printer-deleted") {
    Deliver(tracker_.PrinterDeleted(event.printer));
    return true;
  }
  if (event.jobId <= 0) return true;
  JobFacts facts;
  ReadResult read = ReadJob(connection_, event.jobId, facts);
  if (read == ReadResult::Failed) return false;
  if (read == ReadResult::NotFound) {
    // Gone from the history already: the event is all there is.
    facts = JobFacts{};
    facts.id = event.jobId;
    facts.state = event.jobState;
    facts.impressionsCompleted = event.impressionsCompleted;
  }
  if (facts.printer.empty()) facts.printer = event.printer;
  Deliver(tracker_.JobSeen(facts, event.jobState));
  return true;
}

void EventPump::Drop() {
  SetLive(false);
  connection_.Close();
}

void EventPump::Deliver(const std::vector<Delivery>& deliveries) {
  for (const Delivery& delivery : deliveries) registrations_.Deliver(delivery);
}

void EventPump::SetLive(bool live) {
  {
    std::lock_guard lock(mutex_);
    live_ = live;
  }
  changed_.notify_all();
}

bool EventPump::Stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void EventPump::Pause(std::chrono::milliseconds interval) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, interval, [this] { return stopping_; });
}

}  // namespace spooler::cups
