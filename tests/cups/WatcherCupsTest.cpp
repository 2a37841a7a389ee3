// The watcher and the job-record store against a private scheduler: what printed jobs
// leave in the data file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/spooler/cups/Requests.h"
#include "tests/cups/MonitorOnScheduler.h"

using testing::ElementsAre;

namespace {

// A one-page PostScript document: the queue's only filter is pstops, so hundreds of jobs
// print in seconds.
bool WritePostScript(const std::string& path) {
  std::ofstream file(path, std::ios::binary);
  file << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n";
  return static_cast<bool>(file);
}

// Runs a command; its output, or nothing when it failed.
std::optional<std::string> Output(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[1024];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return text;
}

// A paused printer keeps its jobs queued, as one out of paper does.
bool Pause(CupsDaemon& daemon, const std::string& queue, bool paused) {
  return Output(std::string(paused ? "cupsdisable" : "cupsenable") + " -h '" + daemon.socket() + "' '" + queue + "'")
      .has_value();
}

size_t CountLinesWith(const std::string& path, const std::string& text) {
  const std::vector<std::string> lines = MonitorOnScheduler::Lines(path);
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Data-file line fields: job id, time, printer, ...
std::string Field(const std::string& line, int n) {
  std::stringstream in(line);
  std::string field;
  for (int i = 0; i <= n; ++i) std::getline(in, field, ',');
  return field;
}

class WatcherCupsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(monitor.started());
    ASSERT_EQ(monitor.form->printerCount, 1);
    ASSERT_TRUE(CupsDaemon::WritePdf(threePages, 3));
    ASSERT_TRUE(CupsDaemon::WriteText(onePage, "one page of text\n"));
    ASSERT_TRUE(WritePostScript(postScript));
  }

  std::vector<std::string> Lines() const { return MonitorOnScheduler::Lines(monitor.DataPath()); }
  bool WaitForLines(size_t count) {
    bool reached = MonitorOnScheduler::WaitUntil([&] { return Lines().size() >= count; });
    EXPECT_TRUE(reached) << "data file lines: " << testing::PrintToString(Lines());
    return reached;
  }
  // The data lines without their times: job id, printer, machine, user, pages, printed.
  std::vector<std::string> Records() const {
    std::vector<std::string> records;
    for (const std::string& line : Lines()) {
      std::stringstream in(line);
      std::string field, record;
      for (int i = 0; std::getline(in, field, ','); ++i) {
        if (i != 1) record += (record.empty() ? "" : ",") + field;
      }
      records.push_back(record);
    }
    return records;
  }
  // This computer's job, recorded with the logged-on user's name.
  std::string Record(int job, int pages) const {
    return std::to_string(job) + ",alpha,\\\\" + monitor.form->computerName + "," + monitor.form->userName + "," +
           std::to_string(pages) + "," + std::to_string(pages);
  }

  CupsDaemon& daemon() { return monitor.daemon; }

  MonitorOnScheduler monitor{{"alpha"}};
  std::string threePages = monitor.root / "three.pdf";
  std::string onePage = monitor.root / "one.txt";
  std::string postScript = monitor.root / "one.ps";
};

constexpr int kHeld = spooler::cups::kJobHeld;

}  // namespace

TEST_F(WatcherCupsTest, RecordsEachPrintedJobWithPagesTimesCopies) {
  int copies = daemon().Print("alpha", threePages, {"-n", "2"});
  ASSERT_TRUE(WaitForLines(1));
  int text = daemon().Print("alpha", onePage);
  ASSERT_TRUE(WaitForLines(2));
  EXPECT_THAT(Records(), ElementsAre(Record(copies, 6), Record(text, 1)));
}

TEST_F(WatcherCupsTest, RecordsNothingOfAJobCancelledBeforeItPrinted) {
  int cancelled = daemon().Print("alpha", threePages, {"-H", "hold"});
  ASSERT_TRUE(daemon().WaitForJobState(cancelled, kHeld));
  ASSERT_TRUE(daemon().Cancel(cancelled));
  int printed = daemon().Print("alpha", onePage);
  ASSERT_TRUE(WaitForLines(1));
  EXPECT_THAT(Records(), ElementsAre(Record(printed, 1)));
}

TEST_F(WatcherCupsTest, RecordsTwoJobsOnceTheQueueHasEmptied) {
  int held = daemon().Print("alpha", threePages, {"-H", "hold"});
  int first = daemon().Print("alpha", onePage);
  ASSERT_TRUE(daemon().WaitForJobState(first, CupsDaemon::kAnyFinished));
  ASSERT_TRUE(daemon().Release(held));
  ASSERT_TRUE(WaitForLines(2));
  // In slot order, each with its own counts, though the second ended long before.
  EXPECT_THAT(Records(), ElementsAre(Record(held, 3), Record(first, 1)));
}

TEST_F(WatcherCupsTest, GoesOnRecordingAfterTheSchedulerRestarted) {
  int before = daemon().Print("alpha", onePage);
  ASSERT_TRUE(WaitForLines(1));
  int held = daemon().Print("alpha", threePages, {"-H", "hold"});
  ASSERT_TRUE(daemon().WaitForJobState(held, kHeld));
  ASSERT_TRUE(daemon().Restart());
  EXPECT_TRUE(MonitorOnScheduler::WaitUntil([&] {
    auto lines = MonitorOnScheduler::Lines(monitor.LogPath());
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.find("Re OpenPrinter") != std::string::npos; });
  })) << "the watcher opens its printer again";
  ASSERT_TRUE(daemon().Release(held));
  int after = daemon().Print("alpha", onePage);
  ASSERT_TRUE(WaitForLines(3));
  EXPECT_THAT(Records(), ElementsAre(Record(before, 1), Record(held, 3), Record(after, 1)));
}

// More jobs than the table's first 200 slots wait on a paused printer: every one is
// recorded once the queue has emptied, in the order they came.
TEST_F(WatcherCupsTest, RecordsEveryJobOfAQueueLongerThanTheTable) {
  constexpr int kJobs = 250;
  ASSERT_TRUE(Pause(daemon(), "alpha", true));
  std::vector<std::string> expected;
  for (int i = 0; i < kJobs; ++i) expected.push_back(Record(daemon().Print("alpha", postScript), 1));
  ASSERT_TRUE(Pause(daemon(), "alpha", false));
  ASSERT_TRUE(WaitForLines(kJobs));
  EXPECT_EQ(Records(), expected);
  EXPECT_EQ(CountLinesWith(monitor.LogPath(), "JobTable Slots<400>"), 1u);
}

// A held job heads the queue, so the queue never empties; the jobs that finished behind it
// are written when the monitor stops, the held one is not.
TEST_F(WatcherCupsTest, StopRecordsTheJobsThatFinishedBehindAHeldOne) {
  int held = daemon().Print("alpha", threePages, {"-H", "hold"});
  ASSERT_TRUE(daemon().WaitForJobState(held, kHeld));
  int first = daemon().Print("alpha", onePage);
  int second = daemon().Print("alpha", postScript);
  ASSERT_TRUE(daemon().WaitForJobState(first, CupsDaemon::kAnyFinished));
  ASSERT_TRUE(daemon().WaitForJobState(second, CupsDaemon::kAnyFinished));
  // The watcher has had both ends.
  ASSERT_TRUE(MonitorOnScheduler::WaitUntil(
      [&] { return CountLinesWith(monitor.LogPath(), "PRINTER_CHANGE_DELETE_JOB") >= 2; }));
  EXPECT_TRUE(Lines().empty());
  monitor.Close();
  EXPECT_THAT(Records(), ElementsAre(Record(first, 1), Record(second, 1)));
}

// A queue that cannot be opened for a while (deleted, then added back) is tried again
// until it opens: its watcher goes on recording.
TEST_F(WatcherCupsTest, WatchesAgainAQueueThatCouldNotBeReopenedForAWhile) {
  int before = daemon().Print("alpha", onePage);
  ASSERT_TRUE(WaitForLines(1));
  ASSERT_TRUE(daemon().Admin({"-x", "alpha"}));
  ASSERT_TRUE(MonitorOnScheduler::WaitUntil(
      [&] { return CountLinesWith(monitor.LogPath(), "EKRNV5031 printer can not open") >= 1; }));
  ASSERT_TRUE(daemon().AddQueue("alpha"));
  ASSERT_TRUE(MonitorOnScheduler::WaitUntil([&] { return CountLinesWith(monitor.LogPath(), "Re OpenPrinter") >= 1; }));
  int after = daemon().Print("alpha", onePage);
  ASSERT_TRUE(WaitForLines(2));
  EXPECT_THAT(Records(), ElementsAre(Record(before, 1), Record(after, 1)));
}

// The scheduler restarts while several queues have jobs printing and held: a watcher that
// cannot re-open at once tries again, and every job that CUPS completed is recorded, on
// every queue.
TEST(WatcherRestartCupsTest, RecordsEveryCompletedJobOnEveryQueueThroughARestart) {
  const std::vector<std::string> queues = {"alpha", "beta", "gamma"};
  MonitorOnScheduler monitor(queues);
  ASSERT_TRUE(monitor.started());
  ASSERT_EQ(monitor.form->printerCount, static_cast<int>(queues.size()));
  const std::string document = monitor.root / "one.ps";
  ASSERT_TRUE(WritePostScript(document));
  CupsDaemon& daemon = monitor.daemon;

  std::map<std::string, std::vector<int>> submitted;
  for (const std::string& queue : queues) {
    submitted[queue].push_back(daemon.Print(queue, document, {"-H", "hold"}));
    for (int i = 0; i < 5; ++i) submitted[queue].push_back(daemon.Print(queue, document));
  }
  // Each watcher holds its queue's finished jobs behind the held one when the scheduler goes.
  ASSERT_TRUE(MonitorOnScheduler::WaitUntil(
      [&] { return CountLinesWith(monitor.LogPath(), "PRINTER_CHANGE_DELETE_JOB") >= 5 * queues.size(); }));
  ASSERT_TRUE(daemon.Restart());
  // Every watcher has been told of the lost events and, one way or another, re-opened.
  ASSERT_TRUE(MonitorOnScheduler::WaitUntil(
      [&] { return CountLinesWith(monitor.LogPath(), "Re OpenPrinter") >= queues.size(); }));
  for (const std::string& queue : queues) {
    ASSERT_TRUE(daemon.Release(submitted[queue].front()));
    for (int i = 0; i < 5; ++i) submitted[queue].push_back(daemon.Print(queue, document));
  }

  // What CUPS completed, once every job has finished.
  std::map<std::string, std::set<std::string>> completed;
  spooler::cups::Connection connection(daemon.endpoint());
  size_t total = 0;
  for (const auto& [queue, ids] : submitted) {
    for (int id : ids) {
      ASSERT_TRUE(daemon.WaitForJobState(id, CupsDaemon::kAnyFinished));
      spooler::cups::JobFacts facts;
      ASSERT_EQ(spooler::cups::ReadJob(connection, id, facts), spooler::cups::ReadResult::Read);
      if (facts.state == spooler::cups::kJobCompleted) {
        completed[queue].insert(std::to_string(id));
        ++total;
      }
    }
  }
  EXPECT_TRUE(MonitorOnScheduler::WaitUntil([&] { return MonitorOnScheduler::Lines(monitor.DataPath()).size() >= total; },
                                            std::chrono::seconds(30)));
  std::map<std::string, std::set<std::string>> recorded;
  for (const std::string& line : MonitorOnScheduler::Lines(monitor.DataPath())) {
    recorded[Field(line, 2)].insert(Field(line, 0));
  }
  EXPECT_EQ(recorded, completed);
  EXPECT_EQ(MonitorOnScheduler::Lines(monitor.DataPath()).size(), total) << "each job once";
}

TEST(WatcherRestartCupsTest, RecordsTheJobsAfterTwoQuickRestarts) {
  const std::vector<std::string> queues = {"alpha", "beta"};
  MonitorOnScheduler monitor(queues);
  ASSERT_TRUE(monitor.started());
  const std::string document = monitor.root / "one.ps";
  ASSERT_TRUE(WritePostScript(document));
  CupsDaemon& daemon = monitor.daemon;
  std::vector<int> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(daemon.Print(queues[i % 2], document));
  ASSERT_TRUE(daemon.Restart());
  for (int i = 0; i < 4; ++i) ids.push_back(daemon.Print(queues[i % 2], document));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(daemon.Restart());
  for (int i = 0; i < 16; ++i) ids.push_back(daemon.Print(queues[i % 2], document));
  for (int id : ids) ASSERT_TRUE(daemon.WaitForJobState(id, CupsDaemon::kAnyFinished));
  EXPECT_TRUE(MonitorOnScheduler::WaitUntil([&] { return MonitorOnScheduler::Lines(monitor.DataPath()).size() >= ids.size(); },
                                            std::chrono::seconds(20)));
  EXPECT_EQ(MonitorOnScheduler::Lines(monitor.DataPath()).size(), ids.size());
}
