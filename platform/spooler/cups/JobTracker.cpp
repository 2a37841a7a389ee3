#include "platform/spooler/cups/JobTracker.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "platform/spooler/cups/Naming.h"

namespace spooler::cups {

namespace {

int16_t DeviceCopies(int copies) {
  return static_cast<int16_t>(std::clamp(copies, 1, int{std::numeric_limits<int16_t>::max()}));
}

// Every job whose names CUPS hides would say the same, so it is said once a process, on
// standard error: an autostarted program's goes to the session's log.
void SayOnceThatNamesAreHidden() {
  static std::once_flag said;
  std::call_once(said, [] {
    std::fputs(
        "Vantorel: CUPS hides the user and computer names of other users' jobs from this user "
        "(JobPrivateValues), so their records have those fields empty. An administrator lets the "
        "group vantorel read them with the JobPrivateAccess line of share/vantorel/cupsd-policy.conf.\n",
        stderr);
  });
}

}  // namespace

PageCounts MapImpressions(int impressions, int copies) {
  impressions = std::max(impressions, 0);
  if (copies > 1 && copies <= std::numeric_limits<int16_t>::max() && impressions % copies == 0) {
    return {impressions / copies, static_cast<int16_t>(copies)};
  }
  return {impressions, 1};
}

JobTracker::JobTracker(HostNaming naming) : naming_(std::move(naming)) {}

std::vector<Delivery> JobTracker::JobSeen(const JobFacts& facts, int state) {
  if (Ended(facts.id)) return {};
  auto found = jobs_.find(facts.id);
  if (found == jobs_.end()) {
    Tracked& job = jobs_[facts.id];
    job.printer = facts.printer;
    std::vector<Delivery> deliveries{{facts.printer, Added(facts, job)}};
    if (IsFinished(state)) {
      auto gone = JobGone(facts.id, facts);
      deliveries.insert(deliveries.end(), gone.begin(), gone.end());
    }
    return deliveries;
  }
  if (IsFinished(state)) return JobGone(facts.id, facts);
  Notification progress{kChangeSetJob, {}};
  AddPageEntries(facts.id, facts, false, found->second, progress);
  if (progress.entries.empty()) return {};
  return {{found->second.printer, std::move(progress)}};
}

std::vector<Delivery> JobTracker::JobGone(int jobId, const std::optional<JobFacts>& facts) {
  auto found = jobs_.find(jobId);
  if (found == jobs_.end()) return {};
  Tracked job = found->second;
  jobs_.erase(found);
  ended_[jobId] = facts ? facts->completedAt : 0;
  // Without the scheduler's final count (the job left its history before its end was read),
  // what it had printed when last seen is all there is to record (nothing gives no line),
  // never a size it was not told.
  JobFacts last = facts.value_or(JobFacts{});
  if (!last.impressionsCompleted) {
    last.impressionsCompleted = job.pagesPrinted * job.copies;
    last.copies = job.copies;
  }
  Notification finished{kChangeDeleteJob, {}};
  AddPageEntries(jobId, last, true, job, finished);
  if (!finished.entries.empty()) finished.reason |= kChangeSetJob;
  // Last, so that the watcher has the job's final counts when the job count lets it flush.
  finished.entries.push_back(PrinterNumber(kPrinterCJobs, static_cast<uint32_t>(QueuedJobs(job.printer)), jobId));
  return {{job.printer, std::move(finished)}};
}

std::optional<std::vector<Delivery>> JobTracker::CatchUp(const std::vector<JobFacts>& queued,
                                                         const std::vector<JobFacts>& ended, const JobReader& read) {
  // Every read comes first: when one fails, the tracker is left as it was, for the next
  // catch-up to tell all of it.
  std::set<int> listed;
  for (const JobFacts& job : queued) listed.insert(job.id);
  for (const JobFacts& job : ended) listed.insert(job.id);
  std::vector<std::pair<int, std::optional<JobFacts>>> unlisted;
  for (int id : TrackedJobs()) {
    if (listed.count(id) != 0) continue;
    JobFacts facts;
    ReadResult result = read(id, facts);
    if (result == ReadResult::Failed) return std::nullopt;
    unlisted.emplace_back(id, result == ReadResult::Read ? std::optional(facts) : std::nullopt);
  }

  std::vector<Delivery> deliveries;
  auto add = [&](const std::vector<Delivery>& more) { deliveries.insert(deliveries.end(), more.begin(), more.end()); };
  for (const JobFacts& job : queued) add(JobSeen(job, job.state));
  // In the order the jobs ended (a job that ended between the two listings is in both).
  for (auto job = ended.rbegin(); job != ended.rend(); ++job) add(JobSeen(*job, job->state));
  for (const auto& [id, facts] : unlisted) add(facts ? JobSeen(*facts, facts->state) : JobGone(id, std::nullopt));
  return deliveries;
}

std::vector<Delivery> JobTracker::PrinterDeleted(const std::string& printer) {
  std::erase_if(jobs_, [&](const auto& job) { return job.second.printer == printer; });
  return {{printer, LostEvents()}};
}

void JobTracker::EndedBefore(const JobFacts& facts) { ended_[facts.id] = facts.completedAt; }

void JobTracker::ForgetEndsBefore(time_t schedulerTime) {
  std::erase_if(ended_, [&](const auto& job) { return job.second < schedulerTime; });
}

std::vector<int> JobTracker::TrackedJobs() const {
  std::vector<int> ids;
  for (const auto& job : jobs_) ids.push_back(job.first);
  return ids;
}

int JobTracker::QueuedJobs(const std::string& printer) const {
  return static_cast<int>(std::count_if(jobs_.begin(), jobs_.end(),
                                        [&](const auto& job) { return job.second.printer == printer; }));
}

Notification JobTracker::Added(const JobFacts& facts, Tracked& job) const {
  Notification added{kChangeAddJob, {}};
  auto& entries = added.entries;
  entries.push_back(JobText(facts.id, kJobPrinterName, facts.printer));
  // Names hidden from us (another user's job) are left out rather than guessed.
  if (!facts.host || !facts.user) SayOnceThatNamesAreHidden();
  if (facts.host) entries.push_back(JobText(facts.id, kJobMachineName, naming_.MachineName(*facts.host)));
  if (facts.user) entries.push_back(JobText(facts.id, kJobUserName, *facts.user));
  job.copies = DeviceCopies(facts.copies.value_or(1));
  entries.push_back(JobCopies(facts.id, job.copies));
  if (facts.impressions && *facts.impressions > 0) {
    entries.push_back(JobNumber(facts.id, kJobTotalPages, *facts.impressions));
  }
  size_t before = entries.size();
  AddPageEntries(facts.id, facts, false, job, added);
  if (entries.size() != before) added.reason |= kChangeSetJob;
  return added;
}

void JobTracker::AddPageEntries(int jobId, const JobFacts& facts, bool finished, Tracked& job,
                                Notification& notification) const {
  if (!facts.impressionsCompleted) return;
  PageCounts counts = MapImpressions(*facts.impressionsCompleted, facts.copies.value_or(job.copies));
  auto& entries = notification.entries;
  if (finished) {
    // What the job printed is all it will have printed: that is its size.
    entries.push_back(JobNumber(jobId, kJobTotalPages, counts.pages));
    entries.push_back(JobNumber(jobId, kJobPagesPrinted, counts.pages));
  } else if (counts.pages > 0 && (counts.pages != job.pagesPrinted || counts.copies != job.copies)) {
    entries.push_back(JobNumber(jobId, kJobPagesPrinted, counts.pages));
  }
  if (counts.copies != job.copies && (finished || counts.pages > 0)) {
    entries.push_back(JobCopies(jobId, counts.copies));
  }
  job.pagesPrinted = counts.pages;
  if (finished || counts.pages > 0) job.copies = counts.copies;
}

}  // namespace spooler::cups
