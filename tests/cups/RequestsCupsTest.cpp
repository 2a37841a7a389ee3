// The back-end's requests against a private scheduler: listings longer than one page of the
// scheduler's history, and what a catch-up makes of a job that a listing missed.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/spooler/cups/JobTracker.h"
#include "platform/spooler/cups/Requests.h"
#include "support/CupsDaemon.h"

using namespace spooler::cups;

// A scheduler that keeps every job, with a queue whose jobs stay printing while held.
class HeldQueueCupsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(daemon.AddQueue("slow", CupsDaemon::Kind::Slow));
    ASSERT_TRUE(CupsDaemon::WritePostScript(document, 1));
    daemon.HoldSlowJobs(true);
  }

  CupsDaemon daemon{{}, {.maxEvents = std::nullopt, .maxJobs = 0}};
  std::string document = daemon.folder() + "/one.ps";
};

// The unfinished jobs come in one answer, the history 500 jobs a request: each job whole,
// in answers far larger than one read from the socket.
TEST_F(HeldQueueCupsTest, ListsQueuedAndEndedJobsPastOnePage) {
  auto submitted = daemon.PrintAtOnce({{"slow", document, 520, 4}});
  ASSERT_EQ(submitted.size(), 520u);
  std::set<int> ids;
  for (const auto& job : submitted) ids.insert(job.id);

  Connection connection(daemon.endpoint());
  std::vector<JobFacts> queued;
  ASSERT_TRUE(ListQueuedJobs(connection, queued));
  std::set<int> listed;
  for (const JobFacts& job : queued) {
    listed.insert(job.id);
    EXPECT_EQ(job.printer, "slow");
    EXPECT_EQ(job.user, cupsUser());
    EXPECT_EQ(job.host, "localhost");
    EXPECT_TRUE(job.copies == 1 || job.copies == 2) << job.id;
    EXPECT_EQ(job.completedAt, 0) << "not ended";
  }
  EXPECT_EQ(listed, ids);
  EXPECT_EQ(queued.size(), ids.size()) << "each job once";

  ASSERT_TRUE(daemon.CancelAll("slow"));
  daemon.HoldSlowJobs(false);
  std::vector<JobFacts> ended;
  ASSERT_TRUE(ListEndedJobs(connection, 0, ended));
  listed.clear();
  for (const JobFacts& job : ended) listed.insert(job.id);
  EXPECT_EQ(listed, ids);
  EXPECT_TRUE(std::is_sorted(ended.begin(), ended.end(),
                             [](const JobFacts& a, const JobFacts& b) { return a.completedAt > b.completedAt; }))
      << "latest end first";

  time_t latest = 0;
  ASSERT_TRUE(LatestEnd(connection, latest));
  EXPECT_EQ(latest, ended.front().completedAt);
  std::vector<JobFacts> recent;
  ASSERT_TRUE(ListEndedJobs(connection, latest, recent));
  ASSERT_FALSE(recent.empty());
  EXPECT_TRUE(
      std::all_of(recent.begin(), recent.end(), [&](const JobFacts& job) { return job.completedAt == latest; }));
}

namespace {

// Whether the deliveries tell the job's end.
bool TellEnd(const std::vector<spooler::cups::Delivery>& deliveries, int jobId) {
  return std::any_of(deliveries.begin(), deliveries.end(), [&](const spooler::cups::Delivery& delivery) {
    const auto& entries = delivery.notification.entries;
    return (delivery.notification.reason & spooler::kChangeDeleteJob) &&
           std::any_of(entries.begin(), entries.end(), [&](const spooler::NotifyEntry& e) { return e.id == jobId; });
  });
}

}  // namespace

// A job waits (state 3) behind one that prints; a listing that missed it, as a listing made
// while jobs end can, must not end it. Once cancelled, the same listing ends it.
TEST_F(HeldQueueCupsTest, CatchUpEndsAJobMissingFromAListingOnlyWhenTheSchedulerSaysSo) {
  const int printing = daemon.Print("slow", document);
  ASSERT_TRUE(daemon.WaitForJobState(printing, kJobProcessing));
  const int waiting = daemon.Print("slow", document);
  ASSERT_TRUE(daemon.WaitForJobState(waiting, kJobPending));

  Connection connection(daemon.endpoint());
  JobTracker tracker{HostNaming("desk7")};
  auto reader = [&](int id, JobFacts& facts) { return ReadJob(connection, id, facts); };
  std::vector<JobFacts> queued;
  ASSERT_TRUE(ListQueuedJobs(connection, queued));
  ASSERT_EQ(queued.size(), 2u);
  ASSERT_TRUE(tracker.CatchUp(queued, {}, reader));
  std::erase_if(queued, [&](const JobFacts& job) { return job.id == waiting; });

  auto missed = tracker.CatchUp(queued, {}, reader);
  ASSERT_TRUE(missed);
  EXPECT_FALSE(TellEnd(*missed, waiting));
  EXPECT_TRUE(tracker.Tracks(waiting));

  ASSERT_TRUE(daemon.Cancel(waiting));
  ASSERT_TRUE(daemon.WaitForJobState(waiting, kJobCanceled));
  auto cancelled = tracker.CatchUp(queued, {}, reader);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(TellEnd(*cancelled, waiting));
  EXPECT_FALSE(tracker.Tracks(waiting));
  EXPECT_TRUE(tracker.Tracks(printing));
  daemon.HoldSlowJobs(false);
}
