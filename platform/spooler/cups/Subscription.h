#pragma once
#include <chrono>

namespace spooler::cups {

// The sequence numbers of one subscription's events: from 1, without gaps. A gap means the
// scheduler dropped events (its per-subscription limit) or lost them (a restart).
class EventSequence {
 public:
  enum class Verdict { Next, Repeat, Gap };

  int Expected() const { return expected_; }
  // Judges the sequence number of the next event received; Next advances.
  Verdict Accept(int sequence);

 private:
  int expected_ = 1;
};

// Polling does not renew a subscription: its lease is renewed when a third of it has gone,
// so two renewals may fail before it runs out.
class LeaseSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LeaseSchedule(std::chrono::seconds lease) : lease_(lease) {}
  std::chrono::seconds lease() const { return lease_; }

  void Renewed(Clock::time_point now) { renewed_ = now; }
  bool Due(Clock::time_point now) const { return now - renewed_ >= lease_ / 3; }

 private:
  std::chrono::seconds lease_;
  Clock::time_point renewed_{};
};

// How long the event pump rests after a poll: briefly while events come, longer while
// jobs are queued without news of them, longest while every queue is idle. A job that
// starts and ends between two idle polls reaches the watcher at most the idle rest after
// its end, so the idle rest stays under a second.
struct PollPace {
  std::chrono::milliseconds flowing{100};
  std::chrono::milliseconds tracking{250};
  std::chrono::milliseconds idle{750};

  std::chrono::milliseconds After(bool eventsCame, bool jobsQueued) const {
    return eventsCame ? flowing : jobsQueued ? tracking : idle;
  }
};

}  // namespace spooler::cups
