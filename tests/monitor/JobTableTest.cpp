#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "monitor/trdSpoolWatch.h"
#include "tests/monitor/TestForm.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The job table driven as the watcher drives it, without its thread and without a spooler:
// the notified-job members are set, then the operations are called.
class JobTableTest : public testing::Test {
 protected:
  struct Job {
    int32_t id = 7;
    std::string printer = "Office";
    std::string machine = "\\\\HOST";
    std::string user = "spooluser";
    int32_t total = 3;
    int32_t printed = -1;
    int32_t copies = 1;
  };

  void Notify(const Job& job) {
    watcher.jobId = job.id;
    watcher.printerName = job.printer;
    watcher.machineName = job.machine;
    watcher.userName = job.user;
    watcher.totalPages = job.total;
    watcher.pagesPrinted = job.printed;
    watcher.copies = job.copies;
  }
  void Add(const Job& job) {
    Notify(job);
    watcher.SetBuffer();
  }
  int UsedSlots() const {
    int used = 0;
    for (const JobSlot& slot : watcher.jobs) used += slot.jobId != -1;
    return used;
  }

  TestForm test;
  TSpoolCheckThread watcher;  // never started
};

TEST_F(JobTableTest, SetBufferStoresTheNotifiedJobInTheLowestFreeSlot) {
  Add({.id = 4, .printer = "P1"});
  Add({.id = 5, .printer = "P2", .machine = "\\\\OTHER", .total = -1, .printed = 2, .copies = 3});
  const platform::SystemTime before = platform::LocalTime();
  watcher.DelBuffer(4);
  Add({.id = 6, .printer = "P3", .user = "bob", .total = 9});  // takes the freed slot 0

  const JobSlot& first = watcher.jobs[0];
  EXPECT_EQ(first.jobId, 6);
  EXPECT_EQ(first.printerName, "P3");
  EXPECT_EQ(first.machineName, "\\\\HOST");
  EXPECT_EQ(first.userName, "alice");  // this computer's job: the logged-on user
  EXPECT_EQ(first.totalPages, 9);
  EXPECT_GE(first.added.year, before.year);
  EXPECT_NE(first.added.month, 0);

  const JobSlot& second = watcher.jobs[1];
  EXPECT_EQ(second.jobId, 5);
  EXPECT_EQ(second.printerName, "P2");
  EXPECT_EQ(second.machineName, "\\\\OTHER");
  EXPECT_EQ(second.userName, "spooluser");
  EXPECT_EQ(second.totalPages, -1);
  EXPECT_EQ(second.pagesPrinted, 2);
  EXPECT_EQ(second.copies, 3);
  EXPECT_EQ(UsedSlots(), 2);
  EXPECT_THAT(test.LogEntries(), ElementsAre("DKRNV5003 SetBuffer JobNo<4> TotalCount<3>",
                                             "DKRNV5003 SetBuffer JobNo<5> TotalCount<-1>",
                                             "DKRNV5002 DelBuffer JobNo<4> TotalCount<3>",
                                             "DKRNV5003 SetBuffer JobNo<6> TotalCount<9>"));
}

struct MachineCase {
  const char* machine;
  const char* storedUser;
};

// Quoted, so that an empty name or a trailing blank shows.
void PrintTo(const MachineCase& c, std::ostream* out) { *out << '"' << c.machine << '"'; }

class JobMachineNameTest : public JobTableTest, public testing::WithParamInterface<MachineCase> {};

// Only the exact text "\\" + computer name is this computer: letter case counts, nothing trimmed.
TEST_P(JobMachineNameTest, OnlyTheExactNameIsThisComputer) {
  Add({.machine = GetParam().machine, .user = "spooluser"});
  EXPECT_EQ(watcher.jobs[0].userName, GetParam().storedUser);
}

INSTANTIATE_TEST_SUITE_P(Names, JobMachineNameTest,
                         testing::Values(MachineCase{"\\\\HOST", "alice"}, MachineCase{"\\\\host", "spooluser"},
                                         MachineCase{"\\\\Host", "spooluser"}, MachineCase{"\\\\HOST ", "spooluser"},
                                         MachineCase{"HOST", "spooluser"}, MachineCase{"\\\\HOSTS", "spooluser"},
                                         MachineCase{"", "spooluser"}));

struct RuleCase {
  int32_t totalPages;
  const char* machine;
  bool isLocal;
  bool recorded;
};

void PrintTo(const RuleCase& c, std::ostream* out) {
  *out << c.totalPages << " pages from " << c.machine << " to "
       << (c.isLocal ? "a printer of this computer" : "a connection");
}

class JobRecordingRuleTest : public JobTableTest, public testing::WithParamInterface<RuleCase> {};

TEST_P(JobRecordingRuleTest, DecidesWhichJobsAreRecorded) {
  const RuleCase c = GetParam();
  watcher.isLocal = c.isLocal;
  Add({.id = 12, .machine = c.machine, .total = c.totalPages});
  watcher.DelBuffer(12);
  EXPECT_EQ(UsedSlots(), 0);  // freed whether recorded or not
  if (c.recorded) {
    EXPECT_THAT(test.DataField(0), ElementsAre("12"));
    EXPECT_EQ(test.form.jobRecord.jobId, 12);
    EXPECT_EQ(test.form.jobRecord.totalPages, c.totalPages);
  } else {
    EXPECT_THAT(test.DataField(0), IsEmpty());
    EXPECT_EQ(test.form.jobRecord.jobId, 0);  // untouched
  }
  EXPECT_TRUE(test.form.dataLock->IsSet());
}

INSTANTIATE_TEST_SUITE_P(
    Rule, JobRecordingRuleTest,
    testing::Values(RuleCase{0, "\\\\HOST", false, false}, RuleCase{0, "\\\\HOST", true, false},
                    RuleCase{0, "\\\\OTHER", true, false}, RuleCase{0, "\\\\OTHER", false, false},
                    RuleCase{3, "\\\\HOST", false, true}, RuleCase{3, "\\\\HOST", true, true},
                    RuleCase{-1, "\\\\HOST", false, true}, RuleCase{3, "\\\\OTHER", true, true},
                    RuleCase{-1, "\\\\OTHER", true, true}, RuleCase{3, "\\\\OTHER", false, false},
                    RuleCase{-1, "\\\\OTHER", false, false}, RuleCase{3, "\\\\host", false, false},
                    RuleCase{3, "\\\\host", true, true}));

TEST_F(JobTableTest, HandOverCopiesTheSlotUnchanged) {
  Add({.id = 21, .printer = "Lab", .machine = "\\\\HOST", .user = "x", .total = 4, .printed = 2, .copies = 5});
  const JobSlot stored = watcher.jobs[0];
  watcher.DelBuffer(21);
  const JobRecord& record = test.form.jobRecord;
  EXPECT_EQ(record.jobId, 21);
  EXPECT_EQ(record.printerName, "Lab");
  EXPECT_EQ(record.machineName, "\\\\HOST");
  EXPECT_EQ(record.userName, "alice");
  EXPECT_EQ(record.totalPages, 4);
  EXPECT_EQ(record.pagesPrinted, 2);
  EXPECT_EQ(record.copies, 5);
  EXPECT_EQ(record.added.year, stored.added.year);
  EXPECT_EQ(record.added.dayOfWeek, stored.added.dayOfWeek);
  EXPECT_EQ(record.added.second, stored.added.second);
  EXPECT_EQ(record.added.milliseconds, stored.added.milliseconds);
  EXPECT_THAT(test.DataField(4), ElementsAre("alice"));
}

TEST_F(JobTableTest, UpdatesReachTheStoredJobOnly) {
  Add({.id = 8, .printer = "P1", .total = -1});
  Notify({.id = 8, .printer = "renamed", .machine = "\\\\OTHER", .user = "mallory", .total = 6, .printed = 4,
          .copies = 2});
  watcher.UpdateBuffer(8);
  watcher.UpdatePagesPrinted(8);
  watcher.UpdateCopies(8);
  watcher.UpdateBuffer(99);  // held by no slot: nothing, and no line
  watcher.UpdatePagesPrinted(99);
  watcher.UpdateCopies(99);
  watcher.DelBuffer(99);

  const JobSlot& slot = watcher.jobs[0];
  EXPECT_EQ(slot.totalPages, 6);
  EXPECT_EQ(slot.pagesPrinted, 4);
  EXPECT_EQ(slot.copies, 2);
  // The names stay those of the notification that added the job.
  EXPECT_EQ(slot.printerName, "P1");
  EXPECT_EQ(slot.machineName, "\\\\HOST");
  EXPECT_EQ(slot.userName, "alice");
  EXPECT_EQ(UsedSlots(), 1);
  EXPECT_THAT(test.LogEntries(), ElementsAre("DKRNV5003 SetBuffer JobNo<8> TotalCount<-1>",
                                             "DKRNV5003 UpdateBuffer JobNo<8> TotalCount<6>"));
}

// After lost events a job can be told again as new: it keeps its one slot, which every
// update reaches, and it is written once, with the counts of its end.
TEST_F(JobTableTest, AnIdThatHasASlotGetsNoSecond) {
  Add({.id = 5, .printer = "first", .total = 1});
  Add({.id = 5, .printer = "again", .total = 2});
  EXPECT_EQ(UsedSlots(), 1);
  Notify({.id = 5, .total = 10, .printed = 10, .copies = 4});
  watcher.UpdateBuffer(5);
  watcher.UpdatePagesPrinted(5);
  watcher.UpdateCopies(5);
  watcher.JobEnded(5);
  watcher.JobEnded(5);

  watcher.FlushJobs();
  EXPECT_THAT(test.DataField(2), ElementsAre("first"));
  EXPECT_THAT(test.DataField(5), ElementsAre("40"));
  EXPECT_THAT(test.DataField(6), ElementsAre("40"));
  EXPECT_EQ(UsedSlots(), 0);
}

TEST_F(JobTableTest, FlushHandsJobsOnInSlotOrder) {
  watcher.isLocal = true;
  for (const int id : {30, 10, 20}) Add({.id = id, .machine = "\\\\OTHER"});
  watcher.DelBuffer(10);  // frees slot 1, which the next job takes
  Add({.id = 40, .machine = "\\\\OTHER"});
  watcher.FlushJobs();
  EXPECT_THAT(test.DataField(0), ElementsAre("10", "30", "40", "20"));
}

// A full table grows by another 200 slots, with one line; the lowest free slot still comes
// first, and the flush hands every job on in slot order.
TEST_F(JobTableTest, FullTableGrowsAndKeepsSlotOrder) {
  for (int id = 1; id <= kJobSlots; ++id) Add({.id = id});
  const size_t linesWhenFull = test.LogEntries().size();
  Add({.id = 999});
  const std::vector<std::string> log = test.LogEntries();
  EXPECT_THAT(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(linesWhenFull), log.end()),
              ElementsAre("DKRNV5004 JobTable Slots<400>", "DKRNV5003 SetBuffer JobNo<999> TotalCount<3>"));
  ASSERT_EQ(watcher.jobs.size(), size_t{2 * kJobSlots});
  EXPECT_EQ(watcher.jobs[kJobSlots].jobId, 999);
  EXPECT_EQ(UsedSlots(), kJobSlots + 1);
  watcher.DelBuffer(5);
  Add({.id = 1000});  // takes the freed slot 4
  EXPECT_EQ(watcher.jobs[4].jobId, 1000);

  watcher.FlushJobs();
  const std::vector<std::string> ids = test.DataField(0);
  ASSERT_EQ(ids.size(), size_t{kJobSlots + 2});
  EXPECT_EQ(ids[0], "5");  // handed on by the DelBuffer above
  EXPECT_EQ(ids[5], "1000");
  EXPECT_EQ(ids[kJobSlots], std::to_string(kJobSlots));
  EXPECT_EQ(ids.back(), "999");
  EXPECT_EQ(UsedSlots(), 0);
}

// The stop's flush hands on only ended jobs, in slot order, and keeps the rest.
TEST_F(JobTableTest, StopFlushHandsOnEndedJobsOnly) {
  Add({.id = 5, .printer = "first"});
  Add({.id = 6, .printer = "queued"});
  Add({.id = 8, .printer = "second"});
  Add({.id = 7, .printer = "third"});
  watcher.JobEnded(7);
  watcher.JobEnded(5);
  watcher.JobEnded(99);  // held by no slot: nothing
  watcher.FlushEndedJobs();
  EXPECT_THAT(test.DataField(2), ElementsAre("first", "third"));
  EXPECT_EQ(UsedSlots(), 2);
  watcher.JobEnded(8);
  watcher.FlushEndedJobs();
  EXPECT_THAT(test.DataField(2), ElementsAre("first", "third", "second"));
  EXPECT_EQ(watcher.jobs[1].jobId, 6);
  EXPECT_EQ(UsedSlots(), 1);
}

TEST_F(JobTableTest, AddWithoutEntriesFillsASlotThatStaysFree) {
  watcher.jobId = -1;  // as the watcher left it: no entry carried an id
  watcher.SetBuffer();
  EXPECT_EQ(UsedSlots(), 0);
  Add({.id = 3});
  EXPECT_EQ(watcher.jobs[0].jobId, 3);  // the lowest free slot is still slot 0
  EXPECT_THAT(test.LogEntries(), ElementsAre("DKRNV5003 SetBuffer JobNo<-1> TotalCount<-1>",
                                             "DKRNV5003 SetBuffer JobNo<3> TotalCount<3>"));
}

}  // namespace
