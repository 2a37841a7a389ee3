// The watcher and the job-record store against a private scheduler: what printed jobs
// leave in the data file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/spooler/cups/Requests.h"
#include "tests/cups/MonitorOnScheduler.h"

using testing::ElementsAre;

namespace {

class WatcherCupsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(monitor.started());
    ASSERT_EQ(monitor.form->printerCount, 1);
    ASSERT_TRUE(CupsDaemon::WritePdf(threePages, 3));
    ASSERT_TRUE(CupsDaemon::WriteText(onePage, "one page of text\n"));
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
