/*
 * Builds a failure message by streaming into it and, when the temporary is destroyed at the end of
 * the statement, hands the message and its source place to a process-wide teller that defaults to
 * standard error.
 */
#include "support/Failure.h"

#include <atomic>
#include <cstdio>

namespace {

void TellOnStandardError(const std::source_location& where, const std::string& message) {
  std::fprintf(stderr, "%s:%u: %s\n", where.file_name(), static_cast<unsigned>(where.line()), message.c_str());
}

std::atomic<Failure::Teller> teller{TellOnStandardError};

}  // namespace

void Failure::SetTeller(Teller newTeller) { teller = newTeller != nullptr ? newTeller : TellOnStandardError; }

// The teller is loaded atomically, so a SetTeller on another thread swaps it as a whole.
Failure::~Failure() { teller.load()(where_, message_.str()); }
