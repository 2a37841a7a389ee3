// The back-end's requests against a private scheduler: listings longer than one answer.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/spooler/cups/Requests.h"
#include "support/CupsDaemon.h"

using namespace spooler::cups;

// The scheduler answers at most 500 jobs a request: the listings page through the rest,
// each job whole, in answers far larger than one read from the socket.
TEST(RequestsCupsTest, ListsQueuedAndEndedJobsPastOnePage) {
  CupsDaemon daemon({}, {.maxEvents = std::nullopt, .maxJobs = 0});
  ASSERT_TRUE(daemon.started());
  ASSERT_TRUE(daemon.AddQueue("slow", CupsDaemon::Kind::Slow));
  std::string document = daemon.folder() + "/one.ps";
  ASSERT_TRUE(CupsDaemon::WritePostScript(document, 1));
  daemon.HoldSlowJobs(true);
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
