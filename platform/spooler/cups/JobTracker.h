#pragma once
#include <cstdint>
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
class JobTracker {
 public:
  explicit JobTracker(HostNaming naming);

  // A job in the given state, with what the scheduler tells of it now.
  std::vector<Delivery> JobSeen(const JobFacts& facts, int state);
  // A tracked job that is no longer queued, with what the scheduler still tells of it
  // (nothing when it has gone from the job history).
  std::vector<Delivery> JobGone(int jobId, const std::optional<JobFacts>& facts);
  // The printer was deleted: its jobs are gone and its registrations re-open.
  std::vector<Delivery> PrinterDeleted(const std::string& printer);

  bool Tracks(int jobId) const { return jobs_.count(jobId) != 0; }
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
};

}  // namespace spooler::cups
