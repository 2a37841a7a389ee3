#pragma once
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler/cups/Connection.h"

// The IPP requests of the back-end, each a function over a connection. A request that fails
// leaves its errno code in the connection's error().
namespace spooler::cups {

// A queue of the scheduler, as CUPS-Get-Printers gives it.
struct QueueInfo {
  std::string name;
  std::string deviceUri;
  int type = 0;  // printer-type bits
};

bool ListQueues(Connection& connection, std::vector<QueueInfo>& queues);
// Whether the scheduler has the queue (false with ENOENT when it has not).
bool QueueExists(Connection& connection, const std::string& queue);

// IPP job states.
inline constexpr int kJobPending = 3;
inline constexpr int kJobHeld = 4;
inline constexpr int kJobProcessing = 5;
inline constexpr int kJobStopped = 6;
inline constexpr int kJobCanceled = 7;
inline constexpr int kJobAborted = 8;
inline constexpr int kJobCompleted = 9;
inline bool IsFinished(int jobState) { return jobState >= kJobCanceled; }

// What the scheduler tells about a job. A name the client may not see (another user's
// job under the default privacy rules) is absent.
struct JobFacts {
  int id = 0;
  std::string printer;
  int state = kJobPending;
  std::optional<std::string> user;
  std::optional<std::string> host;
  std::optional<int> copies;
  std::optional<int> impressions;           // the total, when the client sent it
  std::optional<int> impressionsCompleted;  // what has been printed, copies included
  time_t completedAt = 0;                   // the scheduler's time of the job's end; 0 before
};

enum class ReadResult { Read, NotFound, Failed };
ReadResult ReadJob(Connection& connection, int jobId, JobFacts& facts);

// The jobs still in a queue (pending, held, processing, stopped) of every printer, each once.
bool ListQueuedJobs(Connection& connection, std::vector<JobFacts>& jobs);
// The scheduler's time of the latest end of a job in its history (0 for an empty history).
bool LatestEnd(Connection& connection, time_t& when);
// The jobs of the scheduler's history (cancelled and aborted ones included) that ended at
// or after the given scheduler time, in whole seconds; the latest end first.
bool ListEndedJobs(Connection& connection, time_t since, std::vector<JobFacts>& jobs);

// A server-wide pull subscription to the start and end of jobs, deleted printers and the
// scheduler's own start and stop. The subscription id, or nothing on failure.
std::optional<int> Subscribe(Connection& connection, int leaseSeconds);
bool RenewSubscription(Connection& connection, int subscriptionId, int leaseSeconds);
void CancelSubscription(Connection& connection, int subscriptionId);

// One event of a subscription.
struct Event {
  int sequence = 0;
  std::string kind;  // notify-subscribed-event: job-created, job-completed, server-started...
  int jobId = 0;     // 0 for an event that is not about a job
  int jobState = 0;
  std::string printer;
  std::optional<int> impressionsCompleted;  // as the event counts them (sheets)
};

enum class FetchResult { Fetched, SubscriptionGone, Failed };
// The events of the subscription from the sequence number on, oldest first, and the
// scheduler's time when it answered: every event before that moment is among them.
FetchResult FetchEvents(Connection& connection, int subscriptionId, int fromSequence,
                        std::vector<Event>& events, time_t& schedulerTime);

// The queue name at the end of a printer or class URI.
std::string QueueOfUri(const std::string& uri);

}  // namespace spooler::cups
