// The CUPS back-end against a private scheduler of its own.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/os/LastError.h"
#include "platform/os/SystemInfo.h"
#include "platform/spooler/cups/CupsSpooler.h"
#include "platform/spooler/cups/Requests.h"
#include "support/CupsDaemon.h"

using namespace spooler;
using namespace std::chrono_literals;

namespace {

// What the watcher asks for.
NotifyOptions WatchOptions() {
  NotifyOptions options;
  // The printer's job count is among the printer fields because Received::JobCount looks for that
  // entry to find the notification that ends a job. The job's dev mode is among the job fields
  // because its copies multiply the page counts, as in the printed-job test below.
  options.printerFields = {kPrinterServerName, kPrinterPrinterName, kPrinterShareName,
                           kPrinterCJobs,      kPrinterTotalPages,  kPrinterPagesPrinted};
  options.jobFields = {kJobPrinterName, kJobMachineName, kJobUserName, kJobTotalPages, kJobPagesPrinted, kJobDevMode};
  return options;
}

// One notification, copied out of the spooler's data block so that the block can be freed at once.
// hasData stays false when a notification came without a block. The restart and deleted-printer
// tests read that as the sign of lost events.
struct Received {
  uint32_t reason = 0;
  bool hasData = false;
  std::vector<NotifyEntry> entries;

  // Returns the first entry with this type and field, or nullptr. The pointer points into entries,
  // so it is good only while this Received lives and its entries are left unchanged.
  const NotifyEntry* Find(NotifyType type, uint16_t field) const {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const NotifyEntry& e) { return e.type == type && e.field == field; });
    return found == entries.end() ? nullptr : &*found;
  }
  const NotifyEntry* Job(uint16_t field) const { return Find(NotifyType::Job, field); }
  // Has a value only when the notification carries the printer's job count. The tests take its
  // presence as the mark of a job's end, and its number as the jobs still queued.
  std::optional<uint32_t> JobCount() const {
    const NotifyEntry* e = Find(NotifyType::Printer, kPrinterCJobs);
    return e ? std::optional(e->number) : std::nullopt;
  }
};

// One printer watched as the watcher watches it: opened, registered, waited on in 500 ms
// steps. Keeps what a job table would keep of each job's counts.
class Watch {
 public:
  // Failures are recorded with EXPECT, not ASSERT, so the test goes on with a zero printer or
  // kInvalidChange. Close then skips those handles.
  Watch(Spooler& spooler, const std::string& printer) : spooler_(spooler) {
    printer_ = spooler_.OpenPrinter(printer);
    EXPECT_NE(printer_, 0) << printer;
    change_ = spooler_.FindFirstPrinterChangeNotification(printer_, kChangeAll, WatchOptions());
    EXPECT_NE(change_, kInvalidChange) << printer;
  }
  ~Watch() { Close(); }

  // Closes the registration before its printer and resets both handles. A second Close, such as
  // the destructor's after Reopen or Close, then does nothing.
  void Close() {
    if (change_ != kInvalidChange) spooler_.FindClosePrinterChangeNotification(change_);
    if (printer_ != 0) spooler_.ClosePrinter(printer_);
    change_ = kInvalidChange;
    printer_ = 0;
  }
  // The new Watch's handles are moved in by the private move assignment, which leaves the
  // temporary with 0 and kInvalidChange. Its destructor therefore closes nothing.
  void Reopen(const std::string& printer) {
    Close();
    *this = Watch(spooler_, printer);
  }

  // The next notification within the time, or nothing.
  std::optional<Received> Next(std::chrono::milliseconds timeout = 30s) {
    // Waits in 500 ms steps, so a timeout can end up to one step past the deadline. The default 30
    // s allows about 60 waits.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      WaitResult waited = spooler_.WaitForChange(change_, 500);
      // Failed, as for an unknown or closed change handle, stops at once instead of spinning until
      // the deadline.
      if (waited == WaitResult::Failed) break;
      if (waited == WaitResult::Timeout) continue;
      Received received;
      NotifyInfo* data = nullptr;
      // A signal whose reason comes back 0 is not returned, and the loop goes back to waiting.
      EXPECT_TRUE(spooler_.FindNextPrinterChangeNotification(change_, received.reason, WatchOptions(), data));
      if (data) {
        received.hasData = true;
        // The entries are copied here because the block is freed on the next line.
        received.entries = data->entries;
        spooler_.FreePrinterNotifyInfo(data);
      }
      if (received.reason != 0) return received;
    }
    return std::nullopt;
  }
  // Takes notifications until one ends a job (its job count), failing when none comes.
  std::optional<Received> UntilJobCount(std::vector<Received>* before = nullptr) {
    // Each notification without a job count is kept in before, when given, so that callers can
    // read the counts and dev modes that came before the job's end. A timeout in Next ends the
    // loop and records a failure.
    while (auto next = Next()) {
      if (next->JobCount()) return next;
      if (before) before->push_back(*next);
    }
    ADD_FAILURE() << "no notification with a job count";
    return std::nullopt;
  }
  // Nothing is pending right now.
  bool Quiet() {
    // Polls once without waiting. If a notification is pending, it is taken and lost, so Quiet
    // fits only where nothing should be waiting.
    uint32_t reason = 0;
    NotifyInfo* data = nullptr;
    EXPECT_TRUE(spooler_.FindNextPrinterChangeNotification(change_, reason, WatchOptions(), data));
    spooler_.FreePrinterNotifyInfo(data);
    return reason == 0;
  }

 private:
  // Moves only the two handles. spooler_ is a reference and cannot be rebound, so this works only
  // between Watches of the same spooler, as in Reopen.
  Watch& operator=(Watch&& other) {
    printer_ = std::exchange(other.printer_, 0);
    change_ = std::exchange(other.change_, kInvalidChange);
    return *this;
  }

  Spooler& spooler_;
  PrinterHandle printer_ = 0;
  ChangeHandle change_ = kInvalidChange;
};

// daemon is declared first because threePages and spooler are initialized from daemon.folder() and
// daemon.endpoint(). Members are initialized in declaration order.
class SpoolerCupsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(CupsDaemon::WritePdf(threePages, 3));
  }

  CupsDaemon daemon{{"alpha", "beta"}};
  std::string threePages = daemon.folder() + "/three.pdf";
  cups::CupsSpooler spooler{daemon.endpoint()};
};

}  // namespace

// Queues of the scheduler itself have an empty server name and their plain queue name.
TEST_F(SpoolerCupsTest, ListsTheSchedulersQueuesAsPrintersOfThisComputer) {
  std::vector<PrinterInfo> printers;
  ASSERT_TRUE(spooler.EnumPrinters(printers));
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0].printerName, "alpha");
  EXPECT_EQ(printers[0].serverName, "");
  EXPECT_EQ(printers[1].printerName, "beta");
  EXPECT_EQ(printers[1].serverName, "");
}

TEST_F(SpoolerCupsTest, ListsAConnectionWithItsServerAndOpensIt) {
  // The queue's device URI points at another host. The listing names that host as its server and
  // prefixes the printer name with \\host\, and OpenPrinter accepts that full name.
  ASSERT_TRUE(daemon.Admin({"-p", "office", "-E", "-v", "ipp://otherhost.invalid/printers/laser", "-m",
                            "drv:///sample.drv/generic.ppd"}));
  std::vector<PrinterInfo> printers;
  ASSERT_TRUE(spooler.EnumPrinters(printers));
  auto office = std::find_if(printers.begin(), printers.end(),
                             [](const PrinterInfo& p) { return p.serverName == "\\\\otherhost.invalid"; });
  ASSERT_NE(office, printers.end());
  EXPECT_EQ(office->printerName, "\\\\otherhost.invalid\\office");
  PrinterHandle handle = spooler.OpenPrinter(office->printerName);
  EXPECT_NE(handle, 0);
  spooler.ClosePrinter(handle);
}

TEST_F(SpoolerCupsTest, FailsToOpenAPrinterTheSchedulerDoesNotHave) {
  // Both an unknown name and the empty name return 0 with ENOENT. The last error is reset first,
  // so the check sees the value this call set.
  for (const char* name : {"gamma", ""}) {
    platform::SetLastError(0);
    EXPECT_EQ(spooler.OpenPrinter(name), 0) << name;
    EXPECT_EQ(platform::LastError(), ENOENT) << name;
  }
}

TEST_F(SpoolerCupsTest, FailsWhenTheSchedulerIsNotRunning) {
  // With the scheduler stopped, both listing and opening fail, and each reports ECONNREFUSED.
  ASSERT_TRUE(daemon.Stop());
  std::vector<PrinterInfo> printers;
  platform::SetLastError(0);
  EXPECT_FALSE(spooler.EnumPrinters(printers));
  EXPECT_EQ(platform::LastError(), ECONNREFUSED);
  EXPECT_EQ(spooler.OpenPrinter("alpha"), 0);
  EXPECT_EQ(platform::LastError(), ECONNREFUSED);
}

TEST_F(SpoolerCupsTest, RejectsUnknownHandles) {
  // None of these handles came from this spooler. Creating a registration and fetching a
  // notification both fail with EBADF, and waiting reports Failed.
  EXPECT_EQ(spooler.FindFirstPrinterChangeNotification(12345, kChangeAll, WatchOptions()), kInvalidChange);
  EXPECT_EQ(platform::LastError(), EBADF);
  EXPECT_EQ(spooler.WaitForChange(777, 0), WaitResult::Failed);
  uint32_t reason = 1;
  NotifyInfo* data = nullptr;
  EXPECT_FALSE(spooler.FindNextPrinterChangeNotification(777, reason, WatchOptions(), data));
  EXPECT_EQ(platform::LastError(), EBADF);
}

TEST_F(SpoolerCupsTest, ReportsAPrintedJobFromAddToDeleteWithItsPagesTimesCopies) {
  Watch alpha(spooler, "alpha");
  // The option -n 2 asks for two copies of the three-page document.
  int job = daemon.Print("alpha", threePages, {"-n", "2"});
  ASSERT_GT(job, 0);

  auto added = alpha.Next();
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->reason & kChangeAddJob);
  ASSERT_TRUE(added->Job(kJobPrinterName) && added->Job(kJobMachineName) && added->Job(kJobUserName) &&
              added->Job(kJobDevMode));
  EXPECT_EQ(added->Job(kJobPrinterName)->id, job);
  EXPECT_EQ(added->Job(kJobPrinterName)->text, "alpha");
  EXPECT_EQ(added->Job(kJobMachineName)->text, "\\\\" + platform::ComputerName());
  EXPECT_EQ(added->Job(kJobUserName)->text, cupsUser());
  EXPECT_EQ(added->Job(kJobDevMode)->deviceMode.copies, 2);

  // Copies start from the add notification and are replaced by any later dev mode entry. total and
  // printed keep the last values seen, so three pages times two copies gives the expected 6.
  int copies = added->Job(kJobDevMode)->deviceMode.copies;
  std::vector<Received> between;
  auto deleted = alpha.UntilJobCount(&between);
  ASSERT_TRUE(deleted);
  between.push_back(*deleted);
  uint32_t total = 0, printed = 0;
  for (const Received& r : between) {
    if (auto* e = r.Job(kJobDevMode)) copies = e->deviceMode.copies;
    if (auto* e = r.Job(kJobTotalPages)) total = e->number;
    if (auto* e = r.Job(kJobPagesPrinted)) printed = e->number;
  }
  EXPECT_TRUE(deleted->reason & kChangeDeleteJob);
  EXPECT_EQ(*deleted->JobCount(), 0u);
  // The job count entry is last, after the job's own page counts in the same notification.
  EXPECT_EQ(deleted->entries.back().field, kPrinterCJobs) << "the job count comes after the job's counts";
  EXPECT_EQ(total * copies, 6u);
  EXPECT_EQ(printed * copies, 6u);
}

TEST_F(SpoolerCupsTest, ReportsACancelledJobAsDeleted) {
  Watch alpha(spooler, "alpha");
  // The job is held with -H hold, so the cancel ends it before any page is printed. That is why 0
  // pages are expected.
  int job = daemon.Print("alpha", threePages, {"-H", "hold"});
  ASSERT_GT(job, 0);
  auto added = alpha.Next();
  ASSERT_TRUE(added && (added->reason & kChangeAddJob));
  ASSERT_TRUE(daemon.Cancel(job));
  auto deleted = alpha.UntilJobCount();
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->reason & kChangeDeleteJob);
  EXPECT_EQ(*deleted->JobCount(), 0u);
  ASSERT_TRUE(deleted->Job(kJobPagesPrinted));
  EXPECT_EQ(deleted->Job(kJobPagesPrinted)->id, job);
  EXPECT_EQ(deleted->Job(kJobPagesPrinted)->number, 0u) << "a held job printed nothing";
}

TEST_F(SpoolerCupsTest, ReportsAJobCancelledWhilePrinting) {
  ASSERT_TRUE(daemon.AddQueue("slow", CupsDaemon::Kind::Slow));
  // The slow queue is held so the job stays processing while it is cancelled. The hold is lifted
  // once the job's end is seen.
  daemon.HoldSlowJobs(true);
  Watch slow(spooler, "slow");
  int job = daemon.Print("slow", threePages);
  ASSERT_GT(job, 0);
  ASSERT_TRUE(daemon.WaitForJobState(job, cups::kJobProcessing));
  ASSERT_TRUE(daemon.Cancel(job));
  auto deleted = slow.UntilJobCount();
  daemon.HoldSlowJobs(false);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted->JobCount(), 0u);
  EXPECT_TRUE(deleted->Job(kJobTotalPages)) << "what the filters counted is the job's size";
}

TEST_F(SpoolerCupsTest, ReportsAnAbortedJobAsDeleted) {
  // The failing queue aborts the job. ReadJob afterwards confirms that the job the back-end
  // reported as deleted really ended aborted.
  ASSERT_TRUE(daemon.AddQueue("failing", CupsDaemon::Kind::Failing));
  Watch failing(spooler, "failing");
  int job = daemon.Print("failing", threePages);
  ASSERT_GT(job, 0);
  auto deleted = failing.UntilJobCount();
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->reason & kChangeDeleteJob);
  EXPECT_EQ(*deleted->JobCount(), 0u);
  ASSERT_TRUE(deleted->Job(kJobPagesPrinted));
  EXPECT_EQ(deleted->Job(kJobPagesPrinted)->id, job);
  cups::Connection connection(daemon.endpoint());
  cups::JobFacts facts;
  ASSERT_EQ(cups::ReadJob(connection, job, facts), cups::ReadResult::Read);
  EXPECT_EQ(facts.state, cups::kJobAborted);
}

TEST_F(SpoolerCupsTest, CountsTheJobsStillQueued) {
  Watch alpha(spooler, "alpha");
  // The held job stays queued while the other prints. The first job count is therefore 1 and names
  // the printed job, and after Release the second count is 0 and names the held job.
  int held = daemon.Print("alpha", threePages, {"-H", "hold"});
  int printed = daemon.Print("alpha", threePages);
  ASSERT_TRUE(held > 0 && printed > 0);
  auto first = alpha.UntilJobCount();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->entries.back().id, printed) << "the job count names the job that left";
  EXPECT_EQ(*first->JobCount(), 1u) << "the held job still waits";
  ASSERT_TRUE(daemon.Release(held));
  auto second = alpha.UntilJobCount();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Job(kJobPagesPrinted)->id, held);
  EXPECT_EQ(second->entries.back().id, held);
  EXPECT_EQ(*second->JobCount(), 0u);
}

TEST_F(SpoolerCupsTest, GivesEachRegistrationItsOwnPrintersEventsOnly) {
  Watch alpha(spooler, "alpha");
  Watch beta(spooler, "beta");
  int job = daemon.Print("alpha", threePages);
  ASSERT_GT(job, 0);
  ASSERT_TRUE(alpha.UntilJobCount());
  // Beta's registration must have nothing pending after a job on alpha, and alpha nothing after
  // the job on beta.
  EXPECT_TRUE(beta.Quiet());
  int other = daemon.Print("beta", threePages);
  auto onBeta = beta.Next();
  ASSERT_TRUE(onBeta);
  EXPECT_EQ(onBeta->Job(kJobPrinterName)->id, other);
  EXPECT_EQ(onBeta->Job(kJobPrinterName)->text, "beta");
  ASSERT_TRUE(beta.UntilJobCount());
  EXPECT_TRUE(alpha.Quiet());
}

TEST_F(SpoolerCupsTest, AddsJobsThatWereQueuedBeforeTheFirstRegistration) {
  // The job is queued before any registration exists, yet it is reported as an add once alpha
  // registers.
  int held = daemon.Print("alpha", threePages, {"-H", "hold"});
  ASSERT_GT(held, 0);
  Watch alpha(spooler, "alpha");
  auto added = alpha.Next();
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->reason & kChangeAddJob);
  EXPECT_EQ(added->Job(kJobPrinterName)->id, held);
}

TEST_F(SpoolerCupsTest, GivesEveryRegistrationAJobChangeWithoutDataAfterARestart) {
  Watch alpha(spooler, "alpha");
  Watch beta(spooler, "beta");
  // After the restart, each registration gets a notification with a job-change reason and no data.
  // Reopening is enough for the next job to be reported in full.
  ASSERT_TRUE(daemon.Restart());
  for (Watch* watch : {&alpha, &beta}) {
    auto lost = watch->Next();
    ASSERT_TRUE(lost);
    EXPECT_FALSE(lost->hasData);
    EXPECT_TRUE(lost->reason & (kChangeAddJob | kChangeDeleteJob | kChangeWriteJob));
  }
  // As the watcher does: open again, and the next job is reported.
  alpha.Reopen("alpha");
  int job = daemon.Print("alpha", threePages);
  auto added = alpha.Next();
  ASSERT_TRUE(added);
  EXPECT_EQ(added->Job(kJobPrinterName)->id, job);
  ASSERT_TRUE(alpha.UntilJobCount());
}

TEST_F(SpoolerCupsTest, FinishesAJobThatPrintedThroughARestart) {
  ASSERT_TRUE(daemon.AddQueue("slow", CupsDaemon::Kind::Slow));
  daemon.HoldSlowJobs(true);
  Watch slow(spooler, "slow");
  int job = daemon.Print("slow", threePages);
  ASSERT_TRUE(slow.Next());  // added
  ASSERT_TRUE(daemon.WaitForJobState(job, cups::kJobProcessing));
  // The job is printing when the scheduler stops, and the hold is lifted while the scheduler is
  // down. After the restart the job can finish, and its end must still be reported.
  ASSERT_TRUE(daemon.Stop());
  daemon.HoldSlowJobs(false);
  ASSERT_TRUE(daemon.Restart());
  std::vector<Received> before;
  auto deleted = slow.UntilJobCount(&before);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->Job(kJobPagesPrinted)->id, job);
  EXPECT_EQ(*deleted->JobCount(), 0u);
  // The restart is told too: before the job's end, or after it when the job ended before
  // the back-end had caught up with the scheduler.
  bool restartTold = std::any_of(before.begin(), before.end(), [](const Received& r) { return !r.hasData; });
  // The notification without data may come after the job's end. In that case it is taken with one
  // more Next.
  if (!restartTold) {
    auto lost = slow.Next();
    restartTold = lost && !lost->hasData;
  }
  EXPECT_TRUE(restartTold);
}

TEST_F(SpoolerCupsTest, FinishesAJobThatVanishedWhileTheSchedulerWasAway) {
  Watch alpha(spooler, "alpha");
  int job = daemon.Print("alpha", threePages, {"-H", "hold"});
  ASSERT_TRUE(alpha.Next());  // added
  ASSERT_TRUE(daemon.Stop());
  // As after a crash that took the job with it: the scheduler comes back without it.
  char control[16];
  // The job's control file is named c followed by the id in five digits, so job 7 gives c00007.
  // Removing it together with the job cache brings the scheduler back without the job.
  std::snprintf(control, sizeof control, "c%05d", job);
  std::filesystem::remove(daemon.folder() + "/spool/" + control);
  std::filesystem::remove(daemon.folder() + "/cache/job.cache");
  ASSERT_TRUE(daemon.Restart());
  auto deleted = alpha.Next();
  ASSERT_TRUE(deleted);
  // For a job that vanished, the end notification with a zero job count comes first, then the
  // change without data.
  ASSERT_TRUE(deleted->JobCount()) << "the job's end comes before the change without data";
  EXPECT_EQ(*deleted->JobCount(), 0u);
  auto lost = alpha.Next();
  ASSERT_TRUE(lost);
  EXPECT_FALSE(lost->hasData);
}

TEST_F(SpoolerCupsTest, ReopensTheRegistrationsOfADeletedPrinter) {
  Watch beta(spooler, "beta");
  // Deleting beta gives its registration a notification without data. After that, opening beta
  // fails with ENOENT.
  ASSERT_TRUE(daemon.Admin({"-x", "beta"}));
  auto lost = beta.Next();
  ASSERT_TRUE(lost);
  EXPECT_FALSE(lost->hasData);
  EXPECT_EQ(spooler.OpenPrinter("beta"), 0);
  EXPECT_EQ(platform::LastError(), ENOENT);
}

TEST_F(SpoolerCupsTest, LeavesOutTheNamesOfOtherUsersJobs) {
  // Bob watches a job submitted as alice. The user and machine entries are left out, while the
  // printer name and dev mode still come.
  cups::Endpoint asBob = daemon.endpoint();
  asBob.user = "bob";
  cups::CupsSpooler bobs(asBob);
  Watch alpha(bobs, "alpha");
  int job = daemon.Print("alpha", threePages, {"-U", "alice", "-H", "hold"});
  auto added = alpha.Next();
  ASSERT_TRUE(added);
  EXPECT_EQ(added->Job(kJobPrinterName)->id, job);
  EXPECT_EQ(added->Job(kJobUserName), nullptr);
  EXPECT_EQ(added->Job(kJobMachineName), nullptr);
  EXPECT_TRUE(added->Job(kJobDevMode));
}

TEST_F(SpoolerCupsTest, RenewsItsSubscriptionBeforeTheLeaseRunsOut) {
  cups::EventPump::Settings shortLease;
  // The lease is 3 s, and 7 s pass with no notification at all. That is more than two leases, so
  // only renewals keep the subscription alive, and the later job still arrives with its data.
  shortLease.lease = 3s;
  cups::CupsSpooler renewing(daemon.endpoint(), shortLease);
  Watch alpha(renewing, "alpha");
  // Without renewals the subscription would be gone twice over, and the registration
  // would be told of lost events.
  EXPECT_FALSE(alpha.Next(7s));
  int job = daemon.Print("alpha", threePages);
  auto added = alpha.Next();
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->hasData);
  EXPECT_EQ(added->Job(kJobPrinterName)->id, job);
}

// A scheduler that keeps ten events drops most of them while forty jobs run: each job is
// still added once and ended once, and the jobs that had ended before the back-end listened
// are not told at all.
TEST(SpoolerGapTest, TellsEachJobOnceThroughGapsAndNothingOfEarlierJobs) {
  CupsDaemon daemon({"alpha"}, {.maxEvents = 10, .maxJobs = std::nullopt});
  ASSERT_TRUE(daemon.started());
  std::string document = daemon.folder() + "/one.ps";
  ASSERT_TRUE(CupsDaemon::WritePostScript(document, 1));
  // Three jobs finish before the spooler exists. None of them may show up in either map below.
  auto earlier = daemon.PrintAtOnce({{"alpha", document, 3, 0}});
  for (const auto& job : earlier) ASSERT_TRUE(daemon.WaitForJobState(job.id, CupsDaemon::kAnyFinished));

  cups::CupsSpooler spooler(daemon.endpoint());
  Watch alpha(spooler, "alpha");
  auto submitted = daemon.PrintAtOnce({{"alpha", document, 40, 0}});
  // A job counts as added once per add notification carrying its printer name. It counts as ended
  // once per delete notification carrying its pages printed.
  std::map<int, int> added, ended;
  auto take = [&](const Received& received) {
    for (const NotifyEntry& e : received.entries) {
      if (e.type != NotifyType::Job) continue;
      if ((received.reason & kChangeAddJob) && e.field == kJobPrinterName) ++added[e.id];
      if ((received.reason & kChangeDeleteJob) && e.field == kJobPagesPrinted) ++ended[e.id];
    }
  };
  // Stops once every submitted job has ended, or when 30 s pass without a notification.
  while (ended.size() < submitted.size()) {
    auto next = alpha.Next();
    if (!next) break;
    take(*next);
  }
  // What would come twice comes soon after.
  while (auto late = alpha.Next(1500ms)) take(*late);
  for (const auto& job : submitted) {
    EXPECT_EQ(added[job.id], 1) << "job " << job.id << " added";
    EXPECT_EQ(ended[job.id], 1) << "job " << job.id << " ended";
  }
  for (const auto& job : earlier) {
    // count does not insert, unlike operator[] above, so an earlier job missing from both maps
    // gives 0.
    EXPECT_EQ(added.count(job.id) + ended.count(job.id), 0u) << "job " << job.id << " had ended before";
  }
}
