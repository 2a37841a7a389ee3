#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler/cups/Naming.h"
#include "platform/spooler/cups/Notification.h"
#include "platform/spooler/cups/Requests.h"

namespace spooler::cups {

// CUPS counts impressions with copies included (3 pages, 2 copies: 6); the watcher records
// pages times copies. The mapping keeps that product equal to CUPS's count: the count is
// split into pages and copies when the copies divide it, else it is taken as pages of one
// copy (n-up, page ranges and blank backs make the count no multiple of the copies).
struct PageCounts {
  int32_t pages = 0;
  int16_t copies = 1;
};
PageCounts MapImpressions(int impressions, int copies);

// Follows the jobs of every printer through the scheduler's events and turns what it
// learns into notifications: an added job, pages printed, a job that left its queue with
// the number of jobs still queued on its printer. The job count is the tracker's own, so it
// matches the order of the events rather than the moment the events are handled.
//
// A job's end is told once: the tracker remembers the jobs that ended lately (by the
// scheduler's time of their end), so that a catch-up listing or a late event that shows
// such a job again tells nothing.
class JobTracker {
 public:
  explicit JobTracker(HostNaming naming);

  // A job in the given state, with what the scheduler tells of it now. A job seen for the
  // first time as ended (its events were lost) is added and finished at once.
  std::vector<Delivery> JobSeen(const JobFacts& facts, int state);
  // A tracked job that is no longer queued, with what the scheduler still tells of it
  // (nothing when it has gone from the job history).
  std::vector<Delivery> JobGone(int jobId, const std::optional<JobFacts>& facts);
  // Brings the tracker in line with the scheduler after events may have been lost: every
  // job still queued and the jobs that ended lately (latest end first), as listed. A listing
  // made while jobs end can miss a job that has not: each tracked job that neither listing
  // shows is read, and ends only when the scheduler says it has (or no longer knows it).
  // Nothing when a read fails.
  using JobReader = std::function<ReadResult(int jobId, JobFacts& facts)>;
  std::optional<std::vector<Delivery>> CatchUp(const std::vector<JobFacts>& queued,
                                               const std::vector<JobFacts>& ended, const JobReader& read);
  // The printer was deleted: its jobs are gone and its registrations re-open.
  std::vector<Delivery> PrinterDeleted(const std::string& printer);

  // A job that had ended before the tracker started: its end is not told.
  void EndedBefore(const JobFacts& facts);
  // The jobs that ended before the scheduler's time are no longer remembered: no listing
  // will show them again.
  void ForgetEndsBefore(time_t schedulerTime);

  bool Tracks(int jobId) const { return jobs_.count(jobId) != 0; }
  bool Ended(int jobId) const { return ended_.count(jobId) != 0; }
  bool Tracking() const { return !jobs_.empty(); }
  std::vector<int> TrackedJobs() const;
  int QueuedJobs(const std::string& printer) const;

 private:
  struct Tracked {
    std::string printer;
    int16_t copies = 1;       // as last notified
    int32_t pagesPrinted = 0; // as last notified
  };

  Notification Added(const JobFacts& facts, Tracked& job) const;
  void AddPageEntries(int jobId, const JobFacts& facts, bool finished, Tracked& job,
                      Notification& notification) const;

  HostNaming naming_;
  std::map<int, Tracked> jobs_;
  std::map<int, time_t> ended_;  // job id: the scheduler's time of its end (0 when unknown)
};

}  // namespace spooler::cups
