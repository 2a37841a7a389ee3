// The monitor on a private scheduler that keeps only a few events per subscription, so
// that the event pump meets sequence gaps on every run: many jobs at once, each of which
// must leave exactly one whole line with the counts the scheduler counted, however far the
// scheduler falls behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/registry/Registry.h"
#include "platform/spooler/cups/Requests.h"
#include "shared/dmRegistry.h"
#include "tests/cups/MonitorOnScheduler.h"

namespace {

class LoadCupsTest : public testing::Test {
 protected:
  // Prints the batches, one per queue, at once, and checks the data file once every job has
  // ended: one line per job, with the scheduler's counts, and the user's total the sum.
  void PrintAndCheck(MonitorOnScheduler& monitor, int jobsPerQueue) {
    ASSERT_TRUE(monitor.started());
    std::string document = monitor.root / "two.ps";
    ASSERT_TRUE(CupsDaemon::WritePostScript(document, 2));
    std::vector<CupsDaemon::Batch> batches;
    for (int i = 0; i < monitor.form->printerCount; ++i) {
      batches.push_back({monitor.form->printerNames[i], document, jobsPerQueue, 3});
    }
    std::vector<CupsDaemon::Submitted> submitted = monitor.daemon.PrintAtOnce(batches);
    ASSERT_EQ(submitted.size(), batches.size() * static_cast<size_t>(jobsPerQueue));

    ASSERT_TRUE(monitor.daemon.WaitForAllToEnd(submitted));
    // A queue's jobs are written once the queue has emptied, soon after its last end.
    auto lines = [&] { return MonitorOnScheduler::Lines(monitor.DataPath()); };
    EXPECT_TRUE(MonitorOnScheduler::WaitUntil([&] { return lines().size() >= submitted.size(); },
                                              std::chrono::seconds(60)))
        << lines().size() << " lines of " << submitted.size() << " jobs";
    // Lines that would come twice come soon after the first.
    MonitorOnScheduler::WaitUntil([] { return false; }, std::chrono::seconds(1));

    std::map<int, int> counted;  // job id: what the scheduler counted
    spooler::cups::Connection connection(monitor.daemon.endpoint());
    std::vector<spooler::cups::JobFacts> ended;
    ASSERT_TRUE(spooler::cups::ListEndedJobs(connection, 0, ended));
    for (const auto& job : ended) counted[job.id] = job.impressionsCompleted.value_or(-1);

    std::map<int, std::string> queueOf;
    for (const auto& job : submitted) queueOf[job.id] = job.queue;
    std::map<int, int> linesOf;
    int64_t sum = 0;
    const std::string machine = "\\\\" + monitor.form->computerName;
    for (const std::string& text : lines()) {
      auto fields = MonitorOnScheduler::Fields(text);
      ASSERT_TRUE(fields) << "a whole line: " << text;
      const MonitorOnScheduler::LineFields& line = *fields;
      ++linesOf[line.jobId];
      ASSERT_EQ(queueOf.count(line.jobId), 1u) << "a job that was not printed: " << text;
      EXPECT_EQ(line.printer, queueOf[line.jobId]) << text;
      EXPECT_EQ(line.machine, machine) << text;
      EXPECT_EQ(line.user, monitor.form->userName) << text;
      EXPECT_EQ(line.printed, counted[line.jobId]) << "as the scheduler counted: " << text;
      EXPECT_EQ(line.pages, line.printed) << text;
      sum += line.printed;
    }
    for (const auto& job : submitted) {
      EXPECT_EQ(linesOf[job.id], 1) << "lines of job " << job.id << " on " << job.queue;
      EXPECT_EQ(counted[job.id], 2 * job.copies) << "job " << job.id;
    }
    EXPECT_EQ(monitor.form->registry->ReadInteger(platform::HKEY_CURRENT_USER, kUserKey, "PagesPrinted"), sum);
  }
};

}  // namespace

// Jobs that start and end while the scheduler drops the pump's events are found in its
// history afterwards; jobs the pump was told of before a gap are not told again.
TEST_F(LoadCupsTest, RecordsEveryJobOnceThroughSequenceGaps) {
  MonitorOnScheduler monitor(MonitorOnScheduler::QueueNames("load", 2), false,
                             {.maxEvents = 10, .maxJobs = std::nullopt});
  PrintAndCheck(monitor, 40);
  auto requests = MonitorOnScheduler::Lines(monitor.daemon.folder() + "/log/access_log");
  auto subscribes = [](const std::string& r) { return r.find("Create-Printer-Subscriptions") != std::string::npos; };
  EXPECT_GT(std::count_if(requests.begin(), requests.end(), subscribes), 1) << "the pump met a gap and subscribed anew";
}

// More jobs a queue than the job table starts with.
TEST_F(LoadCupsTest, EightPrintersFromEightSubmittersAtOnce) {
  MonitorOnScheduler monitor(MonitorOnScheduler::QueueNames("load", 8), false, {.maxEvents = 10, .maxJobs = 0});
  PrintAndCheck(monitor, 250);
}

// A scheduler that falls behind: each job takes its device a while, so well over a thousand
// jobs wait while the pump meets gaps and catches up again and again, and jobs end while it
// lists the rest.
TEST_F(LoadCupsTest, RecordsEveryJobOnceWhileThousandsWait) {
  MonitorOnScheduler monitor(MonitorOnScheduler::QueueNames("busy", 4), false,
                             {.maxEvents = 10, .maxJobs = 0, .secondsPerJob = 0.05});
  PrintAndCheck(monitor, 400);
}
