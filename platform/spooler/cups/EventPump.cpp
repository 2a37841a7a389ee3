#include "platform/spooler/cups/EventPump.h"

#include <algorithm>
#include <utility>

namespace spooler::cups {

namespace {
constexpr time_t kEndsRemembered = 60;  // seconds before the last poll
}  // namespace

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
    // Right after subscribing, the next poll comes soon.
    bool eventsCame = true;
    if (!live) {
      live = Establish();
      if (!live) {
        Pause(settings_.retryInterval);
        continue;
      }
    } else if (PollResult polled = Poll(eventsCame); polled != PollResult::Polled) {
      if (polled == PollResult::Failed) Drop();
      live = false;
      continue;
    }
    Pause(settings_.pace.After(eventsCame, tracker_.Tracking()));
  }
  if (live && subscription_) CancelSubscription(connection_, *subscription_);
}

bool EventPump::Establish() {
  if (!connection_.IsOpen() && !connection_.Open()) return false;
  connection_.Replaced();
  if (!lastSeen_ && !TakeHistory()) {
    Drop();
    return false;
  }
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
  if (tellLost_) registrations_.DeliverToAll(LostEvents());
  tellLost_ = false;
  wasLive_ = true;
  SetLive(true);
  return true;
}

// Before the first subscription, the jobs that have ended are history, none of them to be
// recorded: the latest of them are taken as told, and catch-ups look back no further.
bool EventPump::TakeHistory() {
  time_t latest = 0;
  std::vector<JobFacts> ended;
  if (!LatestEnd(connection_, latest) || !ListEndedJobs(connection_, latest - 1, ended)) return false;
  for (const JobFacts& job : ended) tracker_.EndedBefore(job);
  lastSeen_ = latest;
  return true;
}

// Brings the tracker in line with the scheduler: every unfinished job, and the jobs that
// ended since the last poll that left no event unseen (also those it never saw: their events
// were dropped).
bool EventPump::CatchUp(std::vector<Delivery>& deliveries) {
  std::vector<JobFacts> queued, ended;
  if (!ListQueuedJobs(connection_, queued) || !ListEndedJobs(connection_, *lastSeen_ - 1, ended)) return false;
  auto caughtUp = tracker_.CatchUp(queued, ended, [this](int id, JobFacts& facts) { return ReadJob(connection_, id, facts); });
  if (!caughtUp) return false;
  deliveries = std::move(*caughtUp);
  // Every job that ended before the latest end listed has been told now: the next catch-up
  // need look back no further, even if no poll gets through without a gap meanwhile.
  if (!ended.empty()) lastSeen_ = std::max(*lastSeen_, ended.front().completedAt);
  return true;
}

EventPump::PollResult EventPump::Poll(bool& eventsCame) {
  auto now = LeaseSchedule::Clock::now();
  if (lease_.Due(now)) {
    if (!RenewSubscription(connection_, *subscription_, static_cast<int>(settings_.lease.count()))) {
      return PollResult::Failed;
    }
    lease_.Renewed(now);
  }
  std::vector<Event> events;
  time_t schedulerTime = 0;
  if (FetchEvents(connection_, *subscription_, sequence_.Expected(), events, schedulerTime) !=
      FetchResult::Fetched) {
    return PollResult::Failed;
  }
  eventsCame = false;
  for (const Event& event : events) {
    EventSequence::Verdict verdict = sequence_.Accept(event.sequence);
    if (verdict == EventSequence::Verdict::Repeat) continue;
    // The scheduler dropped events it had no room for; a new connection means more.
    if (verdict == EventSequence::Verdict::Gap) return connection_.Replaced() ? PollResult::Failed : PollResult::Gap;
    if (!Handle(event)) return PollResult::Failed;
    eventsCame = true;
  }
  if (connection_.Replaced()) return PollResult::Failed;
  // Every job that ended before this poll has been told: a catch-up starts from here, with
  // a second's margin for the scheduler's whole-second times. Ends are remembered a while
  // longer, so that a clock set back a little cannot list them as news.
  lastSeen_ = schedulerTime;
  tracker_.ForgetEndsBefore(schedulerTime - kEndsRemembered);
  return PollResult::Polled;
}

bool EventPump::Handle(const Event& event) {
  if (event.kind.starts_with("server-")) return false;
  if (event.kind == "printer-deleted") {
    Deliver(tracker_.PrinterDeleted(event.printer));
    return true;
  }
  // A job whose end a catch-up has told already needs no reading.
  if (event.jobId <= 0 || tracker_.Ended(event.jobId)) return true;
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
  if (wasLive_) tellLost_ = true;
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
