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

}  // namespace spooler::cups
