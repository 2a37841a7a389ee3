/*
 * Judges each event's sequence number against the expected one; only an exact match advances it.
 */
#include "platform/spooler/cups/Subscription.h"

namespace spooler::cups {

EventSequence::Verdict EventSequence::Accept(int sequence) {
  if (sequence < expected_) return Verdict::Repeat;
  if (sequence > expected_) return Verdict::Gap;
  ++expected_;
  return Verdict::Next;
}

}  // namespace spooler::cups
