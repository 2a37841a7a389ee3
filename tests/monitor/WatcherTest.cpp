#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "monitor/trdSpoolWatch.h"
#include "support/ModalAnswerer.h"
#include "support/ScriptedSpooler.h"
#include "tests/monitor/TestForm.h"

namespace {

using spooler::JobCopies;
using spooler::JobNumber;
using spooler::JobText;
using spooler::Notify;
using spooler::NotifyWithoutData;
using spooler::PrinterNumber;
using spooler::ScriptStep;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

// The sequence ends with the elements of tail.
MATCHER_P(HasTail, tail, "ends with " + testing::PrintToString(tail)) {
  return arg.size() >= tail.size() && std::equal(tail.begin(), tail.end(), arg.end() - tail.size());
}

constexpr int kIdleMs = 10000;  // generous: only a broken watcher ever waits this long

// The entries of a job's add notification, as a spooler reports a new job.
std::vector<spooler::NotifyEntry> NewJob(int32_t id, const std::string& machine, uint32_t total, int16_t copies) {
  return {JobText(id, spooler::kJobPrinterName, "Office"), JobText(id, spooler::kJobMachineName, machine),
          JobText(id, spooler::kJobUserName, "spooluser"), JobNumber(id, spooler::kJobTotalPages, total),
          JobCopies(id, copies)};
}

ScriptStep QueueEmpty(uint32_t reason = spooler::kChangeDeleteJob) {
  return Notify(reason, {PrinterNumber(spooler::kPrinterCJobs, 0)});
}

// A job left the queue and `queued` jobs are still in it, as the CUPS back-end tells it.
ScriptStep JobLeft(int32_t id, uint32_t queued) {
  return Notify(spooler::kChangeDeleteJob, {PrinterNumber(spooler::kPrinterCJobs, queued, id)});
}

// Longer than two of the 500 ms waits that a watcher once woke up from to look at its flag.
constexpr std::chrono::milliseconds kQuietSpell{1200};

// A watcher of printer 0 ("Office", of this computer) against the scripted spooler; the
// test plays the main form's part of the start and stop handshakes.
class WatcherTest : public testing::Test {
 protected:
  WatcherTest() {
    auto owned = std::make_unique<spooler::ScriptedSpooler>();
    spool = owned.get();
    previous = spooler::InstallSpooler(std::move(owned));
    spool->AddPrinter("Office");
    spool->AddPrinter("Remote", "\\\\SRV");
    form().printerCount = 2;
    form().printerNames[0] = "Office";
    form().printerNames[1] = "Remote";
    form().serverNames[1] = "\\\\SRV";
  }
  ~WatcherTest() override {
    if (watcher) StopAndWait();
    spooler::InstallSpooler(std::move(previous));
  }

  TfrmMain& form() { return test.form; }

  // stopAsked: the stop flag is set before the watcher starts.
  void Start(int index = 0, bool stopAsked = false) {
    watched = index;
    form().watcherIndex = index;
    form().watcherRunning[index] = false;
    form().watcherStop[index] = stopAsked;
    watcher = platform::TThread::Start<TSpoolCheckThread>(false);
  }
  // Plays the steps and waits until the watcher has handled them all.
  void Feed(std::vector<ScriptStep> steps) {
    spool->Play(form().printerNames[watched], std::move(steps));
    ASSERT_TRUE(spool->WaitUntilIdle(form().printerNames[watched], kIdleMs));
  }
  // The main form's stop: the flag alone wakes a watcher that waits with nothing to do.
  void StopAndWait() {
    form().watcherStop[watched] = true;
    watcher->WaitFor();
  }
  // Lets a watcher that ends on its own finish.
  void WaitForEnd() { watcher->WaitFor(); }

  int FailedOpens() const {
    const std::vector<std::string> calls = spool->Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "open Office -> failed"));
  }
  int UsedSlots() const {
    int used = 0;
    for (const JobSlot& slot : watcher->jobs) used += slot.jobId != -1;
    return used;
  }
  // Nothing of the spooler stays open or unfreed once the watcher has ended.
  void ExpectAllReleased() const {
    EXPECT_EQ(spool->OpenPrinterCount(), 0);
    EXPECT_EQ(spool->OpenRegistrationCount(), 0);
    EXPECT_EQ(spool->OutstandingDataCount(), 0);
    EXPECT_EQ(spool->BadFreeCount(), 0);
  }

  TestForm test;
  spooler::ScriptedSpooler* spool = nullptr;
  std::unique_ptr<spooler::Spooler> previous;
  std::unique_ptr<TSpoolCheckThread> watcher;
  int watched = 0;
};

TEST_F(WatcherTest, ThreeNotificationExample) {
  Start();
  Feed({Notify(spooler::kChangeAddJob, NewJob(7, "\\\\HOST", 3, 2))});
  ASSERT_EQ(UsedSlots(), 1);
  const JobSlot& slot = watcher->jobs[0];
  EXPECT_EQ(slot.jobId, 7);
  EXPECT_EQ(slot.printerName, "Office");
  EXPECT_EQ(slot.machineName, "\\\\HOST");
  EXPECT_EQ(slot.userName, "alice");
  EXPECT_EQ(slot.totalPages, 3);
  EXPECT_EQ(slot.pagesPrinted, -1);
  EXPECT_EQ(slot.copies, 2);

  Feed({Notify(spooler::kChangeSetJob, {JobNumber(7, spooler::kJobPagesPrinted, 3)})});
  EXPECT_EQ(UsedSlots(), 1);
  EXPECT_EQ(watcher->jobs[0].pagesPrinted, 3);

  Feed({QueueEmpty()});
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_EQ(form().jobRecord.jobId, 7);
  EXPECT_EQ(form().jobRecord.totalPages, 3);
  EXPECT_EQ(form().jobRecord.pagesPrinted, 3);
  EXPECT_EQ(form().jobRecord.copies, 2);
  EXPECT_THAT(test.DataField(0), ElementsAre("7"));
  EXPECT_TRUE(form().watcherRunning[0]);

  StopAndWait();
  EXPECT_FALSE(form().watcherRunning[0]);
  ExpectAllReleased();
  EXPECT_THAT(spool->Calls(), ElementsAre("open Office -> 1", "find-first 1 -> 2", "find-next 2", "free",
                                          "find-next 2", "free", "find-next 2", "free", "close-printer 1",
                                          "close-change 2"));
  const std::string nonZeroAddress = " p = -?[1-9][0-9]*";
  EXPECT_THAT(
      test.LogEntries(),
      ElementsAre("DKRNV5001 プリンタ監視スレッド起動(ローカル)", "DKRNV5019 OpenPrinter hPrinter = 1",
                  MatchesRegex("DKRNV5018 FindNextPrinterChangeNotification ChangeReason = 256" + nonZeroAddress),
                  "DKRNV2201 PRINTER_CHANGE_ADD_JOB",
                  // Five entries of job 7; the count and copies updates find no slot yet.
                  "DKRNV5020 JobId = 7", "DKRNV2206 Type=<default>", "DKRNV5020 JobId = 7",
                  "DKRNV2206 Type=<default>", "DKRNV5020 JobId = 7", "DKRNV2206 Type=<default>",
                  "DKRNV5020 JobId = 7", "DKRNV2206 Type=<default>", "DKRNV5020 JobId = 7",
                  "DKRNV2206 Type=<default>", "DKRNV5003 SetBuffer JobNo<7> TotalCount<3>",
                  MatchesRegex("DKRNV5018 FindNextPrinterChangeNotification ChangeReason = 512" + nonZeroAddress),
                  "DKRNV5020 JobId = 7", "DKRNV2206 Type=<default>",
                  MatchesRegex("DKRNV5018 FindNextPrinterChangeNotification ChangeReason = 1024" + nonZeroAddress),
                  "DKRNV2202 PRINTER_CHANGE_DELETE_JOB", "DKRNV5020 JobId = 0",
                  "DKRNV5002 DelBuffer JobNo<7> TotalCount<3>"));
}

TEST_F(WatcherTest, EveryCallCarriesTheWatchOptions) {
  Start();
  Feed({NotifyWithoutData(spooler::kChangeAddJob), QueueEmpty()});  // with a re-open between
  StopAndWait();
  EXPECT_THAT(spool->Filters(), ElementsAre(spooler::kChangeAll, spooler::kChangeAll));
  const std::vector<spooler::NotifyOptions> seen = spool->OptionsSeen();
  ASSERT_EQ(seen.size(), 4u);  // two registrations, two next-notification calls
  for (const spooler::NotifyOptions& options : seen) {
    EXPECT_EQ(options.version, 2u);
    EXPECT_EQ(options.flags, 0u);
    EXPECT_THAT(options.printerFields, ElementsAre(0x00, 0x01, 0x02, 0x14, 0x16, 0x17));
    EXPECT_THAT(options.jobFields, ElementsAre(0x00, 0x01, 0x03, 0x14, 0x15, 0x09));
  }
}

TEST_F(WatcherTest, WatchesThePrinterOfItsIndexAndKeepsWatchingAcrossTimeouts) {
  Start(1);
  Feed({spooler::Timeout(), spooler::Timeout(), Notify(spooler::kChangeAddJob, NewJob(3, "\\\\HOST", 1, 1))});
  EXPECT_TRUE(form().watcherRunning[1]);
  EXPECT_FALSE(form().watcherRunning[0]);
  EXPECT_EQ(UsedSlots(), 1);
  form().watcherStop[0] = true;  // another watcher's flag
  Feed({spooler::Timeout()});
  EXPECT_TRUE(form().watcherRunning[1]);
  StopAndWait();
  EXPECT_FALSE(form().watcherRunning[1]);
  EXPECT_THAT(spool->Calls(), ElementsAre("open Remote -> 1", "find-first 1 -> 2", "find-next 2", "free",
                                          "close-printer 1", "close-change 2"));
  EXPECT_EQ(test.LogEntries().front(), "DKRNV5001 プリンタ監視スレッド起動(ネットワーク)");
  // Jobs still in the table at the end are not recorded.
  EXPECT_THAT(test.DataField(0), testing::IsEmpty());
}

// A stop is seen only after a wait that timed out, not while notifications keep coming.
TEST_F(WatcherTest, StopRequestWaitsForAQuietSpell) {
  constexpr int kNotifications = 20;
  std::vector<ScriptStep> stream;
  for (int id = 1; id <= kNotifications; ++id) stream.push_back(Notify(spooler::kChangeAddJob, NewJob(id, "\\\\HOST", 1, 1)));
  stream.push_back(QueueEmpty());
  stream.push_back(spooler::Timeout());
  stream.push_back(Notify(spooler::kChangeAddJob, NewJob(99, "\\\\HOST", 1, 1)));  // never taken
  spool->Play("Office", std::move(stream));
  Start(0, true);  // asked before the first notification
  WaitForEnd();
  EXPECT_FALSE(form().watcherRunning[0]);
  ExpectAllReleased();
  const std::vector<std::string> calls = spool->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "find-next 2"), kNotifications + 1);
  EXPECT_THAT(calls, HasTail(std::vector<std::string>{"find-next 2", "free", "close-printer 1", "close-change 2"}));
  EXPECT_EQ(test.DataField(0).size(), size_t{kNotifications});
}

struct NoDataCase {
  uint32_t reason;
  bool reopens;
};

void PrintTo(const NoDataCase& c, std::ostream* out) {
  switch (c.reason) {
    case spooler::kChangeAddJob: *out << "AddJob"; break;
    case spooler::kChangeSetJob: *out << "SetJob"; break;
    case spooler::kChangeDeleteJob: *out << "DeleteJob"; break;
    case spooler::kChangeWriteJob: *out << "WriteJob"; break;
    case spooler::kChangeAll: *out << "AllChanges"; break;
    default: *out << "reason " << c.reason; break;
  }
}

class WatcherNoDataTest : public WatcherTest, public testing::WithParamInterface<NoDataCase> {};

TEST_P(WatcherNoDataTest, JobChangeWithoutDataReopensThePrinter) {
  Start();
  Feed({Notify(spooler::kChangeAddJob, NewJob(5, "\\\\HOST", 2, 1)), NotifyWithoutData(GetParam().reason)});
  EXPECT_TRUE(form().watcherRunning[0]);
  // The table comes through unchanged; the added job without data is not stored.
  EXPECT_EQ(UsedSlots(), 1);
  EXPECT_EQ(watcher->jobs[0].jobId, 5);
  Feed({QueueEmpty()});
  EXPECT_THAT(test.DataField(0), ElementsAre("5"));
  StopAndWait();
  ExpectAllReleased();
  if (GetParam().reopens) {
    EXPECT_THAT(spool->Calls(), ElementsAre("open Office -> 1", "find-first 1 -> 2", "find-next 2", "free",
                                            "find-next 2", "close-printer 1", "close-change 2",
                                            "open Office -> 3", "find-first 3 -> 4", "find-next 4", "free",
                                            "close-printer 3", "close-change 4"));
    EXPECT_THAT(test.LogEntries(), testing::Contains("DKRNV5022 Re OpenPrinter hPrinter = 3"));
  } else {
    EXPECT_THAT(spool->Calls(), ElementsAre("open Office -> 1", "find-first 1 -> 2", "find-next 2", "free",
                                            "find-next 2", "find-next 2", "free", "close-printer 1",
                                            "close-change 2"));
  }
}

INSTANTIATE_TEST_SUITE_P(Reasons, WatcherNoDataTest,
                         testing::Values(NoDataCase{spooler::kChangeAddJob, true},
                                         NoDataCase{spooler::kChangeDeleteJob, true},
                                         NoDataCase{spooler::kChangeWriteJob, true},
                                         NoDataCase{spooler::kChangeAll, true},
                                         NoDataCase{spooler::kChangeSetJob, false}, NoDataCase{0, false}));

TEST_F(WatcherTest, NotificationOrderWithinOneNotification) {
  Start();
  // Added and at once the queue empty: stored and handed on in the same pass.
  std::vector<spooler::NotifyEntry> addAndEmpty = {PrinterNumber(spooler::kPrinterCJobs, 0)};
  for (const spooler::NotifyEntry& entry : NewJob(1, "\\\\HOST", 4, 1)) addAndEmpty.push_back(entry);
  Feed({Notify(spooler::kChangeAddJob, addAndEmpty)});
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_THAT(test.DataField(0), ElementsAre("1"));

  // The last entry is a printer entry: the job is stored under that entry's id.
  auto endsWithPrinter = NewJob(2, "\\\\HOST", 4, 1);
  endsWithPrinter.push_back(PrinterNumber(spooler::kPrinterCJobs, 1));
  Feed({Notify(spooler::kChangeAddJob, endsWithPrinter)});
  EXPECT_EQ(watcher->jobs[0].jobId, 0);

  // No device mode: one copy; a later one updates it, later names change nothing, and a
  // field the watcher does not handle is logged.
  std::vector<spooler::NotifyEntry> noCopies = {JobText(3, spooler::kJobMachineName, "\\\\OTHER"),
                                                JobNumber(3, spooler::kJobTotalPages, 2)};
  Feed({Notify(spooler::kChangeAddJob, noCopies)});
  EXPECT_EQ(watcher->jobs[1].jobId, 3);
  EXPECT_EQ(watcher->jobs[1].copies, 1);
  EXPECT_EQ(watcher->jobs[1].userName, "");
  Feed({Notify(spooler::kChangeWriteJob, {JobCopies(3, 4), JobText(3, spooler::kJobUserName, "mallory"),
                                          JobText(3, 0x05, "status"), JobText(3, spooler::kJobPrinterName, "X")})});
  EXPECT_EQ(watcher->jobs[1].copies, 4);
  EXPECT_EQ(watcher->jobs[1].userName, "");
  EXPECT_EQ(watcher->jobs[1].printerName, "");
  EXPECT_THAT(test.LogEntries(), testing::Contains("DKRNV2205 Type=<PRINTER_CHANGE_WRITE_JOB> Field=<default>"));

  // A block without entries: the add is stored under id -1, that is not at all.
  Feed({Notify(spooler::kChangeAddJob, {})});
  EXPECT_EQ(UsedSlots(), 2);

  // A job count of 0 flushes whatever the reason; the other computer's job on this
  // computer's printer counts too.
  Feed({QueueEmpty(0)});
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_THAT(test.DataField(0), ElementsAre("1", "0", "3"));
  StopAndWait();
  ExpectAllReleased();
}

TEST_F(WatcherTest, NetworkPrinterRecordsOnlyThisComputersJobs) {
  Start(1);
  Feed({Notify(spooler::kChangeAddJob, NewJob(1, "\\\\OTHER", 2, 1)),
        Notify(spooler::kChangeAddJob, NewJob(2, "\\\\HOST", 2, 1)),
        Notify(spooler::kChangeAddJob, NewJob(3, "\\\\host", 2, 1)), QueueEmpty()});
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_THAT(test.DataField(0), ElementsAre("2"));
}

TEST_F(WatcherTest, FailedNextCallGoesOnWithoutDataAndItsReasonDecides) {
  Start();
  Feed({spooler::FindNextFails(11)});
  EXPECT_TRUE(form().watcherRunning[0]);
  EXPECT_THAT(test.LogEntries(), testing::IsSupersetOf({"EKRNV5013 find next error(11)", "",
                                                        "DKRNV5018 FindNextPrinterChangeNotification "
                                                        "ChangeReason = 0 p = 0"}));
  Feed({spooler::FindNextFails(12, spooler::kChangeAddJob)});  // a job bit: the re-open
  StopAndWait();
  EXPECT_THAT(spool->Calls(), ElementsAre("open Office -> 1", "find-first 1 -> 2", "find-next 2 -> failed",
                                          "find-next 2 -> failed", "close-printer 1", "close-change 2",
                                          "open Office -> 3", "find-first 3 -> 4", "close-printer 3",
                                          "close-change 4"));
}

// A next-notification call that keeps failing while the handle stays signalled never lets
// the wait time out; the watcher must see its stop flag all the same.
TEST_F(WatcherTest, StopIsSeenWhileTheNextCallKeepsFailing) {
  std::vector<ScriptStep> failing(50, spooler::FindNextFails(5));
  spool->Play("Office", std::move(failing));
  Start(0, true);
  WaitForEnd();
  EXPECT_FALSE(form().watcherRunning[0]);
  ExpectAllReleased();
  EXPECT_THAT(spool->Calls(), ElementsAre("open Office -> 1", "find-first 1 -> 2", "find-next 2 -> failed",
                                          "close-printer 1", "close-change 2"));
}

TEST_F(WatcherTest, FailedWaitGoesOnToTheNextCall) {
  Start();
  Feed({spooler::WaitFails(4), Notify(spooler::kChangeAddJob, NewJob(8, "\\\\HOST", 1, 1))});
  EXPECT_EQ(watcher->jobs[0].jobId, 8);
}

struct FailureCase {
  const char* name;
  std::vector<ScriptStep> steps;
  std::vector<std::string> lastCalls;
  std::vector<std::string> lastLogEntries;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class WatcherFailureTest : public WatcherTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(WatcherFailureTest, EndsTheWatcherWithItsLine) {
  const FailureCase& c = GetParam();
  spool->Play("Office", c.steps);
  Start();
  WaitForEnd();
  EXPECT_FALSE(form().watcherRunning[0]);
  ExpectAllReleased();
  EXPECT_THAT(spool->Calls(), HasTail(c.lastCalls));
  EXPECT_THAT(test.LogEntries(), HasTail(c.lastLogEntries));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WatcherFailureTest,
    testing::Values(
        FailureCase{"Open", {spooler::OpenFails(13)}, {"open Office -> failed"}, {"EKRNV5011 printer can not open(13)"}},
        FailureCase{"Register",
                    {spooler::FindFirstFails(5)},
                    {"open Office -> 1", "find-first 1 -> failed", "close-printer 1"},
                    {"DKRNV5019 OpenPrinter hPrinter = 1", "EKRNV5012 find first fail(5)", ""}},
        // Should anything throw, the watcher ends quietly as after a failure.
        FailureCase{"Exception",
                    {spooler::Throws()},
                    {"find-first 1 -> 2", "find-next 2 -> threw", "close-printer 1", "close-change 2"},
                    {"DKRNV5019 OpenPrinter hPrinter = 1"}}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(WatcherTest, FailureAfterWatchingClearsTheRunningFlag) {
  Start();
  Feed({spooler::Timeout()});
  EXPECT_TRUE(form().watcherRunning[0]);
  spool->Play("Office", {spooler::Throws()});
  WaitForEnd();
  EXPECT_FALSE(form().watcherRunning[0]);
}

// With nothing to do, a watcher blocks in one wait: no time-outs to look at its flag, until
// the flag itself wakes it. A flag raised before the first wait is seen as well.
TEST_F(WatcherTest, IdleWatcherWaitsOnceUntilItsStopIsRaised) {
  Start();
  Feed({Notify(spooler::kChangeAddJob, NewJob(3, "\\\\HOST", 1, 1))});
  const int waits = spool->WaitCount();
  std::this_thread::sleep_for(kQuietSpell);
  EXPECT_EQ(spool->WaitCount(), waits);
  StopAndWait();
  EXPECT_FALSE(form().watcherRunning[0]);
  ExpectAllReleased();
}

TEST_F(WatcherTest, StopRaisedBeforeTheFirstWaitIsSeen) {
  Start(0, true);
  WaitForEnd();
  EXPECT_FALSE(form().watcherRunning[0]);
  EXPECT_EQ(spool->WaitCount(), 1);
  ExpectAllReleased();
}

// At a stop, the jobs that have left the queue are written though the queue has not emptied
// (a held job heads it); the job still queued is not, and neither is a job only updated.
TEST_F(WatcherTest, StopWritesTheJobsThatLeftTheQueueOnly) {
  Start();
  Feed({Notify(spooler::kChangeAddJob, NewJob(1, "\\\\HOST", 2, 1)),
        Notify(spooler::kChangeAddJob, NewJob(2, "\\\\HOST", 2, 1)),
        Notify(spooler::kChangeAddJob, NewJob(3, "\\\\HOST", 2, 1)),
        Notify(spooler::kChangeSetJob, {JobNumber(1, spooler::kJobPagesPrinted, 1)}),
        Notify(spooler::kChangeDeleteJob | spooler::kChangeSetJob,
               {JobNumber(3, spooler::kJobTotalPages, 5), PrinterNumber(spooler::kPrinterCJobs, 2, 3)}),
        JobLeft(2, 1), JobLeft(42, 1)});
  EXPECT_THAT(test.DataField(0), IsEmpty());
  EXPECT_EQ(UsedSlots(), 3);
  StopAndWait();
  EXPECT_THAT(test.DataField(0), ElementsAre("2", "3"));  // in slot order
  EXPECT_EQ(test.form.jobRecord.totalPages, 5);
  ExpectAllReleased();
  EXPECT_THAT(test.LogEntries(), HasTail(std::vector<std::string>{"DKRNV5002 DelBuffer JobNo<2> TotalCount<2>",
                                                                  "DKRNV5002 DelBuffer JobNo<3> TotalCount<5>"}));
}

// A printer that cannot be re-opened (the scheduler restarting) is tried again, one log line
// per failure, and its table comes through: nothing it held is lost.
TEST_F(WatcherTest, FailedReopenIsTriedAgainWithTheTableKept) {
  Start();
  Feed({Notify(spooler::kChangeAddJob, NewJob(5, "\\\\HOST", 2, 1)), NotifyWithoutData(spooler::kChangeAddJob),
        spooler::OpenFails(2), spooler::FindFirstFails(9), spooler::OpenFails(3)});
  EXPECT_TRUE(form().watcherRunning[0]);
  EXPECT_THAT(spool->Calls(), HasTail(std::vector<std::string>{
                                  "close-printer 1", "close-change 2", "open Office -> failed", "open Office -> 3",
                                  "find-first 3 -> failed", "close-printer 3", "open Office -> failed",
                                  "open Office -> 4", "find-first 4 -> 5"}));
  const std::vector<std::string> log = test.LogEntries();
  EXPECT_THAT(log, HasTail(std::vector<std::string>{"EKRNV5031 printer can not open(2)",
                                                    "DKRNV5022 Re OpenPrinter hPrinter = 3",
                                                    "EKRNV5032 find first fail(9)", "",
                                                    "EKRNV5031 printer can not open(3)",
                                                    "DKRNV5022 Re OpenPrinter hPrinter = 4"}));
  Feed({QueueEmpty()});
  EXPECT_THAT(test.DataField(0), ElementsAre("5"));
}

// The attempts are spaced by a pause that grows (not a spin), and a stop ends the pause at
// once: the watcher writes the jobs that had left the queue and ends.
TEST_F(WatcherTest, StopEndsTheAttemptsToReopen) {
  Start();
  Feed({Notify(spooler::kChangeAddJob, NewJob(5, "\\\\HOST", 2, 1)),
        Notify(spooler::kChangeAddJob, NewJob(6, "\\\\HOST", 2, 1)), JobLeft(5, 1)});
  std::vector<ScriptStep> outage = {NotifyWithoutData(spooler::kChangeAddJob)};
  outage.resize(101, spooler::OpenFails(111));
  spool->Play("Office", std::move(outage));
  std::this_thread::sleep_for(kQuietSpell);
  // Attempts at 0, 250 and 750 ms; 1,750 ms is beyond the spell.
  EXPECT_GE(FailedOpens(), 2);
  EXPECT_LE(FailedOpens(), 4);
  StopAndWait();
  EXPECT_FALSE(form().watcherRunning[0]);
  ExpectAllReleased();
  EXPECT_THAT(test.DataField(0), ElementsAre("5"));
  const std::vector<std::string> log = test.LogEntries();
  EXPECT_EQ(std::count(log.begin(), log.end(), "EKRNV5031 printer can not open(111)"), FailedOpens());
}

// A queue that does not empty (a printer out of paper) keeps every job: the table grows past
// its first 200 slots, logs it, and the flush hands every job on in slot order.
TEST_F(WatcherTest, TableGrowsRatherThanDropAJob) {
  constexpr int kJobs = 250;
  Start();
  std::vector<ScriptStep> adds;
  for (int id = 1; id <= kJobs; ++id) adds.push_back(Notify(spooler::kChangeAddJob, NewJob(id, "\\\\HOST", 1, 1)));
  Feed(std::move(adds));
  EXPECT_EQ(UsedSlots(), kJobs);
  Feed({QueueEmpty()});
  std::vector<std::string> expected;
  for (int id = 1; id <= kJobs; ++id) expected.push_back(std::to_string(id));
  EXPECT_EQ(test.DataField(0), expected);
  const std::vector<std::string> log = test.LogEntries();
  EXPECT_EQ(std::count(log.begin(), log.end(), "DKRNV5004 JobTable Slots<400>"), 1);
}

// The hand-over works under the data lock: while another thread holds it, the flush writes
// neither the record nor the data file.
TEST_F(WatcherTest, FlushWaitsForTheDataLock) {
  Start();
  Feed({Notify(spooler::kChangeAddJob, NewJob(7, "\\\\HOST", 3, 1))});
  ASSERT_TRUE(form().LockData());
  spool->Play("Office", {QueueEmpty()});
  // The flush has begun: its line is logged before the lock is asked for.
  const auto flushBegun = [&] {
    const std::vector<std::string> log = test.LogEntries();
    return !log.empty() && log.back() == "DKRNV5002 DelBuffer JobNo<7> TotalCount<3>";
  };
  ASSERT_TRUE(ServiceEventsUntil(flushBegun, std::chrono::milliseconds(kIdleMs), std::chrono::milliseconds(5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // ample for a write that would not wait
  EXPECT_EQ(form().jobRecord.jobId, 0);
  EXPECT_THAT(test.DataField(0), IsEmpty());
  form().UnlockData();
  ASSERT_TRUE(spool->WaitUntilIdle("Office", kIdleMs));
  EXPECT_THAT(test.DataField(0), ElementsAre("7"));
}

}  // namespace
