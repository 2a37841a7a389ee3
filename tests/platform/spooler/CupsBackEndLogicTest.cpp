// The CUPS back-end's own logic, without a scheduler: page mapping, event sequences and
// leases, names, the job tracker and the registration queues.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <ostream>

#include "platform/os/SystemInfo.h"
#include "platform/spooler/cups/Connection.h"
#include "platform/spooler/cups/JobTracker.h"
#include "platform/spooler/cups/Naming.h"
#include "platform/spooler/cups/Registrations.h"
#include "platform/spooler/cups/Subscription.h"

using namespace spooler;
using namespace spooler::cups;
using namespace std::chrono_literals;

namespace {

// Returns the first entry whose type and field both match, or nullptr when there is none. The
// pointer points into n.entries and stays valid only while that notification lives.
const NotifyEntry* Find(const Notification& n, NotifyType type, uint16_t field) {
  auto found = std::find_if(n.entries.begin(), n.entries.end(),
                            [&](const NotifyEntry& e) { return e.type == type && e.field == field; });
  return found == n.entries.end() ? nullptr : &*found;
}

}  // namespace

// --- Page mapping: the recorded products must equal what CUPS counted.

struct MappingCase {
  // The input count of impressions CUPS reports; it may be zero or negative.
  int impressions;
  // The input copies; zero stands for copies that are not known.
  int copies;
  // The expected pages after mapping.
  int32_t pages;
  // The expected copies after mapping; an int16_t cannot hold 40000, which the last case relies
  // on.
  int16_t mappedCopies;
};

// Names each case in gtest's output instead of a byte dump.
void PrintTo(const MappingCase& c, std::ostream* out) {
  *out << c.impressions << " impressions of " << c.copies << " copies";
}

class MapImpressionsTest : public testing::TestWithParam<MappingCase> {};

// The mapped counts must multiply back to the input impressions. For example, 6 impressions of 2
// copies become 3 pages × 2 copies, but 5 impressions of 2 copies, which is no multiple, become 5
// pages × 1 copy.
TEST_P(MapImpressionsTest, KeepsPagesTimesCopiesEqualToTheCount) {
  const MappingCase c = GetParam();
  PageCounts counts = MapImpressions(c.impressions, c.copies);
  EXPECT_EQ(counts.pages, c.pages);
  EXPECT_EQ(counts.copies, c.mappedCopies);
  // Negative impressions are clamped, so for the -1 case the product must be 0.
  EXPECT_EQ(counts.pages * counts.copies, std::max(c.impressions, 0));
}

INSTANTIATE_TEST_SUITE_P(Counts, MapImpressionsTest,
                         testing::Values(MappingCase{6, 2, 3, 2},      // 3 pages, 2 copies
                                         MappingCase{3, 1, 3, 1},      // one copy
                                         MappingCase{2, 2, 1, 2},      // 1 page, 2 copies
                                         MappingCase{5, 2, 5, 1},      // 2-up: no multiple of the copies
                                         MappingCase{0, 3, 0, 3},      // nothing printed (yet)
                                         MappingCase{4, 0, 4, 1},      // copies not known
                                         MappingCase{-1, 2, 0, 2},     // never below nothing
                                         MappingCase{80000, 40000, 80000, 1}));  // beyond a device mode's copies

// --- Sequence numbers and leases.

TEST(EventSequenceTest, AcceptsTheNextNumberSkipsRepeatsAndReportsGaps) {
  // A fresh sequence expects number 1.
  EventSequence sequence;
  EXPECT_EQ(sequence.Expected(), 1);
  EXPECT_EQ(sequence.Accept(1), EventSequence::Verdict::Next);
  EXPECT_EQ(sequence.Accept(2), EventSequence::Verdict::Next);
  // Seeing a number again is reported as a Repeat and does not move the expected number.
  EXPECT_EQ(sequence.Accept(2), EventSequence::Verdict::Repeat);
  EXPECT_EQ(sequence.Expected(), 3);
  // Jumping from the expected 3 to 5 is a Gap, and Expected() stays at 3, so the caller learns
  // that events 3 and 4 were lost.
  EXPECT_EQ(sequence.Accept(5), EventSequence::Verdict::Gap);
  EXPECT_EQ(sequence.Expected(), 3) << "a gap must not be taken as progress";
}

TEST(LeaseScheduleTest, IsDueWhenAThirdOfTheLeaseHasGone) {
  // With a 300 s lease, renewal falls due one third in, that is 100 s after each renewal.
  LeaseSchedule lease(300s);
  // The start is placed 1000 s after the clock's epoch rather than at the epoch itself.
  auto start = LeaseSchedule::Clock::time_point{} + 1000s;
  lease.Renewed(start);
  EXPECT_FALSE(lease.Due(start));
  // At 99 s after renewal the lease is not yet due; at 100 s it is.
  EXPECT_FALSE(lease.Due(start + 99s));
  EXPECT_TRUE(lease.Due(start + 100s));
  // Renewing restarts the count. At 150 s on the original clock only 50 s have passed, and at 200
  // s the 100 s mark is reached again.
  lease.Renewed(start + 100s);
  EXPECT_FALSE(lease.Due(start + 150s));
  EXPECT_TRUE(lease.Due(start + 200s));
}

// --- Names.

struct ListingCase {
  // The third field of QueueInfo holds the CUPS printer-type bits; CUPS_PRINTER_REMOTE is set in
  // one case.
  QueueInfo queue;
  // When this is not empty, this computer names itself "desk7" in the test while the scheduler
  // runs on the named host.
  std::string schedulerHost;  // empty: the scheduler runs here
  // The expected printer name: either the bare queue, or \\host\queue for a printer of another
  // computer.
  std::string printerName;
  // The expected server name: \\host, or empty for a printer of this computer.
  std::string serverName;
};

// Labels each case in failure messages by its queue and scheduler host.
void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.queue.name << " on " << c.schedulerHost; }

class ListingEntryTest : public testing::TestWithParam<ListingCase> {};

TEST_P(ListingEntryTest, GivesServerNamesOnlyToPrintersOfOtherComputers) {
  const ListingCase& c = GetParam();
  // HostNaming takes this computer's name first and the scheduler's host second.
  PrinterInfo info = HostNaming("desk7", c.schedulerHost).ListingEntry(c.queue);
  EXPECT_EQ(info.printerName, c.printerName);
  EXPECT_EQ(info.serverName, c.serverName);
  // Whichever form the printer name takes, QueueOfPrinterName must map it back to the queue name.
  EXPECT_EQ(QueueOfPrinterName(info.printerName), c.queue.name);
}

// The name generator uses each queue name as the test's suffix, so the queue names must stay
// unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Queues, ListingEntryTest,
    testing::Values(ListingCase{{"alpha", "file:///dev/null", 0}, "", "alpha", ""},
                    ListingCase{{"office", "ipp://srv.example/printers/laser", 0}, "", "\\\\srv.example\\office",
                                "\\\\srv.example"},
                    ListingCase{{"group", "ipps://srv:631/classes/all", 0}, "", "\\\\srv\\group", "\\\\srv"},
                    ListingCase{{"share", "smb://winbox/laser", 0}, "", "\\\\winbox\\share", "\\\\winbox"},
                    // A network printer of its own (driverless) belongs to this computer.
                    ListingCase{{"direct", "ipp://printer.local/ipp/print", 0}, "", "direct", ""},
                    ListingCase{{"sock", "socket://10.0.0.9:9100", 0}, "", "sock", ""},
                    // Marked remote by CUPS, whatever its device.
                    ListingCase{{"far", "ipp://srv2/ipp/print", CUPS_PRINTER_REMOTE}, "", "\\\\srv2\\far", "\\\\srv2"},
                    // A queue of this computer's own scheduler is no connection.
                    ListingCase{{"loop", "ipp://localhost/printers/alpha", 0}, "", "loop", ""},
                    // Every queue of a scheduler on another computer is a printer of that computer...
                    ListingCase{{"hall", "file:///dev/null", 0}, "prn.example", "\\\\prn.example\\hall",
                                "\\\\prn.example"},
                    ListingCase{{"hallloop", "ipp://localhost/printers/hall", 0}, "prn.example",
                                "\\\\prn.example\\hallloop", "\\\\prn.example"},
                    // ...unless it sends its jobs on to a third one.
                    ListingCase{{"relay", "ipp://srv3/printers/x", 0}, "prn.example", "\\\\srv3\\relay", "\\\\srv3"}),
    [](const testing::TestParamInfo<ListingCase>& test) { return test.param.queue.name; });

// A non-loopback address of one of this computer's interfaces, in text; empty when it has none.
std::string AnInterfaceAddress(int family) {
  // Stays empty when getifaddrs fails or no interface fits.
  std::string text;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return text;
  // Stops at the first match, because the loop ends as soon as text is no longer empty.
  for (const ifaddrs* i = interfaces; i != nullptr && text.empty(); i = i->ifa_next) {
    // Skips entries without an address, entries of the other family and loopback interfaces.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != family || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    // INET6_ADDRSTRLEN is large enough for an address text of either family.
    char buffer[INET6_ADDRSTRLEN] = {};
    // The sockaddr layout differs by family, so the address bytes are read from sin_addr or
    // sin6_addr accordingly.
    const void* address = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr)
                                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr);
    if (inet_ntop(family, address, buffer, sizeof buffer) != nullptr) text = buffer;
  }
  // Releases the list that getifaddrs allocated, on every path after a successful call.
  freeifaddrs(interfaces);
  return text;
}

TEST(MachineNameTest, NamesEveryNameAndAddressOfThisComputerAfterIt) {
  const HostNaming here("desk7");
  // Checks every local spelling: loopback names in either case, the IPv4 and IPv6 loopback
  // addresses, bracketed IPv6 with and without the "v1." prefix, the empty host, the given name in
  // either case, and the platform's own computer name.
  std::vector<std::string> local = {"localhost", "LOCALHOST", "127.0.0.1", "127.0.1.1", "::1", "[::1]", "[v1.::1]",
                                    "", "desk7", "DESK7", platform::ComputerName()};
  // IPv4 interface addresses are added bare.
  if (std::string v4 = AnInterfaceAddress(AF_INET); !v4.empty()) local.push_back(v4);
  // IPv6 interface addresses are added only in their bracketed "v1." form.
  if (std::string v6 = AnInterfaceAddress(AF_INET6); !v6.empty()) local.push_back("[v1." + v6 + "]");
  // The host is streamed into the failure message so that a failing spelling can be identified.
  for (const std::string& host : local) EXPECT_EQ(here.MachineName(host), "\\\\desk7") << host;
  // Other hosts keep their own text, with two leading backslashes added, whether they are names,
  // IPv4 addresses or bracketed IPv6 addresses.
  EXPECT_EQ(here.MachineName("laptop3"), "\\\\laptop3");
  EXPECT_EQ(here.MachineName("10.254.254.253"), "\\\\10.254.254.253");
  EXPECT_EQ(here.MachineName("[v1.fd00:dead::2]"), "\\\\[v1.fd00:dead::2]");
}

TEST(MachineNameTest, NamesAnotherComputersSchedulersOwnJobsAfterThatComputer) {
  // Here the scheduler runs on prn.example, so "local" names refer to that computer and not to
  // this one.
  const HostNaming there("desk7", "prn.example");
  // Loopback names and the empty host, as seen by the remote scheduler, are named after the
  // scheduler's computer.
  for (const char* scheduler : {"localhost", "127.0.0.1", "[v1.::1]", ""}) {
    EXPECT_EQ(there.MachineName(scheduler), "\\\\prn.example") << scheduler;
  }
  // This computer's own names still map to \\desk7.
  EXPECT_EQ(there.MachineName("desk7"), "\\\\desk7");
  EXPECT_EQ(there.MachineName(platform::ComputerName()), "\\\\desk7");
  EXPECT_EQ(there.MachineName("laptop3"), "\\\\laptop3");
}

TEST(SchedulerHostTest, IsEmptyOnlyForASchedulerOfThisComputer) {
  // Only endpoint.server is set; everything else in Endpoint keeps its default.
  const auto host = [](const std::string& server) {
    Endpoint endpoint;
    endpoint.server = server;
    return HostNaming::SchedulerHost(endpoint);
  };
  EXPECT_EQ(host("/run/cups/cups.sock"), "");
  EXPECT_EQ(host("localhost"), "");
  EXPECT_EQ(host("127.0.0.1"), "");
  EXPECT_EQ(host(platform::ComputerName()), "");
  EXPECT_EQ(host("prn.example"), "prn.example");
}

TEST(QueueOfUriTest, DecodesTheQueueName) {
  // Queue names are decoded from both /printers/ and /classes/ paths.
  EXPECT_EQ(QueueOfUri("ipp://localhost/printers/alpha"), "alpha");
  // Round trips through PrinterUri must keep non-ASCII text and a literal percent sign unchanged,
  // so percent-encoding has to be applied and removed exactly once.
  EXPECT_EQ(QueueOfUri(PrinterUri("事務所の複合機")), "事務所の複合機");
  EXPECT_EQ(QueueOfUri(PrinterUri("50%off")), "50%off");
  EXPECT_EQ(QueueOfUri("ipp://localhost/classes/%E4%BA%8B%E5%8B%99"), "事務");
}

// --- The job tracker.

class JobTrackerTest : public testing::Test {
 protected:
  // Every job belongs to user "alice" from host "localhost", so its machine name resolves to
  // \\desk7. The completed count defaults to 0, and passing nullopt leaves it unknown.
  static JobFacts Job(int id, const std::string& printer, int copies, std::optional<int> completed = 0) {
    JobFacts facts;
    facts.id = id;
    facts.printer = printer;
    facts.user = "alice";
    facts.host = "localhost";
    facts.copies = copies;
    facts.impressionsCompleted = completed;
    return facts;
  }
  // Expects exactly one delivery, addressed to the given printer. When there is none it returns an
  // empty Notification, so the test can fail without indexing past the end.
  static Notification Only(const std::vector<Delivery>& deliveries, const std::string& printer) {
    EXPECT_EQ(deliveries.size(), 1u);
    if (deliveries.empty()) return {};
    EXPECT_EQ(deliveries[0].printer, printer);
    return deliveries[0].notification;
  }

  // A fresh tracker per test, naming this computer "desk7" with a local scheduler.
  JobTracker tracker{HostNaming("desk7")};
};

TEST_F(JobTrackerTest, AddsAJobWithItsNamesAndCopies) {
  // The first sighting of a job, here while it is held, yields a single add-job notification for
  // its printer.
  Notification added = Only(tracker.JobSeen(Job(7, "alpha", 2), kJobHeld), "alpha");
  EXPECT_EQ(added.reason, kChangeAddJob);
  ASSERT_NE(Find(added, NotifyType::Job, kJobPrinterName), nullptr);
  EXPECT_EQ(Find(added, NotifyType::Job, kJobPrinterName)->text, "alpha");
  EXPECT_EQ(Find(added, NotifyType::Job, kJobMachineName)->text, "\\\\desk7");
  EXPECT_EQ(Find(added, NotifyType::Job, kJobUserName)->text, "alice");
  // The device mode carries the scheduled copies.
  EXPECT_EQ(Find(added, NotifyType::Job, kJobDevMode)->deviceMode.copies, 2);
  EXPECT_EQ(Find(added, NotifyType::Job, kJobTotalPages), nullptr) << "CUPS does not know the size yet";
  // Every entry carries the job id, job 7 here.
  for (const NotifyEntry& e : added.entries) EXPECT_EQ(e.id, 7);
  EXPECT_TRUE(tracker.Tracks(7));
  // The same facts seen again in another active state yield no delivery.
  EXPECT_TRUE(tracker.JobSeen(Job(7, "alpha", 2), kJobProcessing).empty()) << "nothing new to tell";
}

TEST_F(JobTrackerTest, LeavesOutNamesItMayNotSee) {
  JobFacts hidden = Job(8, "alpha", 1);
  // Without a user and host, the tracker leaves out the user-name and machine-name entries instead
  // of sending empty ones; the printer name is still sent.
  hidden.user.reset();
  hidden.host.reset();
  Notification added = Only(tracker.JobSeen(hidden, kJobPending), "alpha");
  EXPECT_EQ(Find(added, NotifyType::Job, kJobMachineName), nullptr);
  EXPECT_EQ(Find(added, NotifyType::Job, kJobUserName), nullptr);
  EXPECT_NE(Find(added, NotifyType::Job, kJobPrinterName), nullptr);
}

TEST_F(JobTrackerTest, FinishesAJobWithMappedPagesBeforeTheJobCount) {
  tracker.JobSeen(Job(7, "alpha", 2), kJobHeld);
  // 6 impressions of 2 copies map to 3 pages × 2 copies, so both total pages and pages printed are
  // 3.
  Notification done = Only(tracker.JobSeen(Job(7, "alpha", 2, 6), kJobCompleted), "alpha");
  // The end of a job is sent as a set and a delete in one notification.
  EXPECT_EQ(done.reason, kChangeSetJob | kChangeDeleteJob);
  ASSERT_GE(done.entries.size(), 3u);
  // The printer's queued-job count comes last. It is 0 here because no other job waits on alpha.
  EXPECT_EQ(done.entries.back().type, NotifyType::Printer);
  EXPECT_EQ(done.entries.back().field, kPrinterCJobs);
  EXPECT_EQ(done.entries.back().number, 0u);
  EXPECT_EQ(Find(done, NotifyType::Job, kJobTotalPages)->number, 3u);
  EXPECT_EQ(Find(done, NotifyType::Job, kJobPagesPrinted)->number, 3u);
  // The device mode is sent again only when the mapping changes the copies.
  EXPECT_EQ(Find(done, NotifyType::Job, kJobDevMode), nullptr) << "the copies stay 2";
  EXPECT_FALSE(tracker.Tracks(7));
}

TEST_F(JobTrackerTest, ChangesTheCopiesWhenTheCountIsNoMultipleOfThem) {
  tracker.JobSeen(Job(7, "alpha", 2), kJobHeld);
  // 3 impressions of 2 copies are no multiple, so they map to 3 pages × 1 copy, and a device-mode
  // entry reports the new copies of 1.
  Notification done = Only(tracker.JobSeen(Job(7, "alpha", 2, 3), kJobCompleted), "alpha");
  EXPECT_EQ(Find(done, NotifyType::Job, kJobPagesPrinted)->number, 3u);
  ASSERT_NE(Find(done, NotifyType::Job, kJobDevMode), nullptr);
  EXPECT_EQ(Find(done, NotifyType::Job, kJobDevMode)->deviceMode.copies, 1);
  EXPECT_EQ(done.entries.back().field, kPrinterCJobs);
}

TEST_F(JobTrackerTest, ReportsPagesPrintedWhileAJobPrints) {
  tracker.JobSeen(Job(7, "alpha", 1), kJobPending);
  // While a job prints, a higher impression count yields a set-job notification with pages printed
  // 2 (2 impressions of 1 copy), and no queued-job count.
  Notification progress = Only(tracker.JobSeen(Job(7, "alpha", 1, 2), kJobProcessing), "alpha");
  EXPECT_EQ(progress.reason, kChangeSetJob);
  EXPECT_EQ(Find(progress, NotifyType::Job, kJobPagesPrinted)->number, 2u);
  EXPECT_EQ(Find(progress, NotifyType::Printer, kPrinterCJobs), nullptr);
  // The same count seen again yields nothing.
  EXPECT_TRUE(tracker.JobSeen(Job(7, "alpha", 1, 2), kJobProcessing).empty());
}

TEST_F(JobTrackerTest, CountsTheJobsStillQueuedOnTheSamePrinterOnly) {
  tracker.JobSeen(Job(1, "alpha", 1), kJobPending);
  tracker.JobSeen(Job(2, "alpha", 1), kJobHeld);
  tracker.JobSeen(Job(3, "beta", 1), kJobPending);
  // After job 1 ends, job 2 still waits on alpha, so the count is 1. Job 3 on beta is not counted
  // for alpha.
  Notification first = Only(tracker.JobSeen(Job(1, "alpha", 1, 1), kJobCompleted), "alpha");
  EXPECT_EQ(first.entries.back().number, 1u) << "job 2 still waits on alpha";
  // A cancelled job ends just as a completed one does, leaving 0 jobs queued on alpha.
  Notification second = Only(tracker.JobSeen(Job(2, "alpha", 1, 0), kJobCanceled), "alpha");
  EXPECT_EQ(second.entries.back().number, 0u);
  EXPECT_EQ(tracker.QueuedJobs("beta"), 1);
}

TEST_F(JobTrackerTest, AddsAndFinishesAJobFirstSeenAtItsEnd) {
  // Its events were dropped by the scheduler: a catch-up finds it ended.
  tracker.JobSeen(Job(1, "alpha", 1), kJobHeld);
  // A job first seen already completed yields two deliveries, an add and then an end. Its 6
  // impressions of 2 copies give 3 pages printed.
  auto deliveries = tracker.JobSeen(Job(9, "alpha", 2, 6), kJobCompleted);
  ASSERT_EQ(deliveries.size(), 2u);
  const Notification& added = deliveries[0].notification;
  EXPECT_TRUE(added.reason & kChangeAddJob);
  EXPECT_EQ(Find(added, NotifyType::Job, kJobUserName)->text, "alice");
  EXPECT_EQ(Find(added, NotifyType::Job, kJobDevMode)->deviceMode.copies, 2);
  const Notification& done = deliveries[1].notification;
  EXPECT_TRUE(done.reason & kChangeDeleteJob);
  EXPECT_EQ(Find(done, NotifyType::Job, kJobPagesPrinted)->number, 3u);
  EXPECT_EQ(done.entries.back().number, 1u) << "job 1 still waits";
  EXPECT_FALSE(tracker.Tracks(9));
  // JobGone on a job that is not tracked yields nothing.
  EXPECT_TRUE(tracker.JobGone(9, std::nullopt).empty()) << "a job that is not tracked has no end to tell";
}

// Catch-up listings and the events of a new subscription show jobs again whose end has been
// told: each end is told once.
TEST_F(JobTrackerTest, TellsEachEndOnce) {
  // completedAt marks when the job ended; the tracker keeps such ends so that it can recognize a
  // repeat later.
  tracker.JobSeen(Job(7, "alpha", 1), kJobPending);
  JobFacts ended = Job(7, "alpha", 1, 1);
  ended.completedAt = 1000;
  ASSERT_EQ(tracker.JobSeen(ended, kJobCompleted).size(), 1u);
  EXPECT_TRUE(tracker.Ended(7));
  // Seeing the ended job again, in a listing or through a late earlier event, yields nothing and
  // does not track it again.
  EXPECT_TRUE(tracker.JobSeen(ended, kJobCompleted).empty()) << "listed again";
  EXPECT_TRUE(tracker.JobSeen(Job(7, "alpha", 1), kJobHeld).empty()) << "its job-created event, late";
  EXPECT_FALSE(tracker.Tracks(7));

  JobFacts unseen = Job(8, "alpha", 1, 1);
  unseen.completedAt = 1001;
  // A job never seen before that is shown already ended yields an add and an end once; the second
  // sighting yields nothing.
  ASSERT_EQ(tracker.JobSeen(unseen, kJobCompleted).size(), 2u);
  EXPECT_TRUE(tracker.JobSeen(unseen, kJobCompleted).empty());
}

TEST_F(JobTrackerTest, ForgetsEndsOlderThanAnyListingCanShow) {
  JobFacts history = Job(3, "alpha", 1, 2);
  history.completedAt = 990;
  // EndedBefore records the job as already ended, without telling anything.
  tracker.EndedBefore(history);
  EXPECT_TRUE(tracker.JobSeen(history, kJobCompleted).empty()) << "history is not recorded";
  tracker.JobSeen(Job(4, "alpha", 1), kJobPending);
  JobFacts late = Job(4, "alpha", 1, 1);
  late.completedAt = 1000;
  tracker.JobSeen(late, kJobCompleted);
  // Drops the ends recorded before 1000: job 3 at 990 is forgotten, while job 4 ending exactly at
  // 1000 is kept.
  tracker.ForgetEndsBefore(1000);
  EXPECT_FALSE(tracker.Ended(3));
  EXPECT_TRUE(tracker.Ended(4));
}

// A catch-up reads each tracked job that its listings miss: a listing made while jobs end
// can miss one that has not, so only the scheduler's word ends it.
struct UnlistedCase {
  // The case label in output.
  const char* what;
  // What the reader returns for the job that was not listed.
  ReadResult read;
  // The state the reader writes into that job's facts.
  int state;
  // Whether the catch-up must end the job.
  bool ends;
  std::optional<uint32_t> pages;  // as the end tells them
};

void PrintTo(const UnlistedCase& c, std::ostream* out) { *out << c.what; }

// Uses the tracker fixture together with a parameter.
class CatchUpUnlistedTest : public JobTrackerTest, public testing::WithParamInterface<UnlistedCase> {};

TEST_P(CatchUpUnlistedTest, EndsAJobOnlyOnTheSchedulersWord) {
  const UnlistedCase& c = GetParam();
  tracker.JobSeen(Job(7, "alpha", 1), kJobPending);
  tracker.JobSeen(Job(8, "alpha", 1), kJobPending);
  std::vector<int> read;
  // Records which ids are read. Each read reports 2 impressions of 1 copy with the case's state,
  // and returns the case's result.
  auto reader = [&](int id, JobFacts& facts) {
    read.push_back(id);
    facts = Job(id, "alpha", 1, 2);
    facts.state = c.state;
    return c.read;
  };
  // The first list holds the jobs listed as not ended and the second the ended ones; job 8 is
  // listed, job 7 is not.
  auto caughtUp = tracker.CatchUp({Job(8, "alpha", 1)}, {}, reader);
  EXPECT_EQ(read, std::vector<int>{7}) << "a listed job needs no reading";
  // A failed read makes CatchUp return no value and keeps job 7 tracked.
  if (c.read == ReadResult::Failed) {
    EXPECT_FALSE(caughtUp);
    EXPECT_TRUE(tracker.Tracks(7));
    return;
  }
  ASSERT_TRUE(caughtUp);
  // Only a read of a completed or cancelled state, or NotFound, ends job 7.
  EXPECT_EQ(tracker.Tracks(7), !c.ends);
  EXPECT_EQ(tracker.Ended(7), c.ends);
  bool ended = false;
  for (const Delivery& delivery : *caughtUp) {
    if (!(delivery.notification.reason & kChangeDeleteJob)) continue;
    ended = true;
    const NotifyEntry* pages = Find(delivery.notification, NotifyType::Job, kJobPagesPrinted);
    // A read end reports the 2 pages read. NotFound ends the job with the 0 impressions recorded
    // when it was last seen.
    EXPECT_EQ(pages ? std::optional(pages->number) : std::nullopt, c.pages);
    // Job 8 is still queued on alpha, so the count at the end of each end notification is 1.
    EXPECT_EQ(delivery.notification.entries.back().number, 1u) << "job 8 still waits";
  }
  EXPECT_EQ(ended, c.ends);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, CatchUpUnlistedTest,
    testing::Values(UnlistedCase{"pending", ReadResult::Read, kJobPending, false, std::nullopt},
                    UnlistedCase{"held", ReadResult::Read, kJobHeld, false, std::nullopt},
                    UnlistedCase{"printing", ReadResult::Read, kJobProcessing, false, std::nullopt},
                    UnlistedCase{"stopped", ReadResult::Read, kJobStopped, false, std::nullopt},
                    UnlistedCase{"completed", ReadResult::Read, kJobCompleted, true, 2u},
                    UnlistedCase{"cancelled", ReadResult::Read, kJobCanceled, true, 2u},
                    UnlistedCase{"gone from the history", ReadResult::NotFound, 0, true, 0u},
                    UnlistedCase{"not read", ReadResult::Failed, 0, false, std::nullopt}));

// Whenever the first argument is true, the shortest pause (flowing) is returned. The second
// argument alone gives tracking, and neither gives idle, the longest.
TEST(PollPaceTest, RestsLongestWhileEveryQueueIsIdle) {
  PollPace pace;
  EXPECT_EQ(pace.After(true, true), pace.flowing);
  EXPECT_EQ(pace.After(true, false), pace.flowing);
  EXPECT_EQ(pace.After(false, true), pace.tracking);
  EXPECT_EQ(pace.After(false, false), pace.idle);
  EXPECT_LT(pace.flowing, pace.tracking);
  EXPECT_LT(pace.tracking, pace.idle);
  // Even the idle pause must stay below one second.
  EXPECT_LT(pace.idle, 1s) << "a job that started and ended between two polls still reaches its line within 1 s";
}

// Gone from the history before its end was read: it ends with what it had printed when
// last seen, so that its line (if any) never counts less than nothing.
TEST_F(JobTrackerTest, EndsAJobGoneFromTheHistoryWithWhatItHadPrinted) {
  tracker.JobSeen(Job(4, "alpha", 1), kJobPending);
  tracker.JobSeen(Job(5, "alpha", 2), kJobPending);
  tracker.JobSeen(Job(5, "alpha", 2, 6), kJobProcessing);
  // Job 4 was last seen with 0 impressions, so its end reports 0 total pages. Job 5 still waits,
  // so the queued count is 1.
  Notification nothing = Only(tracker.JobGone(4, std::nullopt), "alpha");
  EXPECT_EQ(nothing.reason, kChangeSetJob | kChangeDeleteJob);
  EXPECT_EQ(Find(nothing, NotifyType::Job, kJobTotalPages)->number, 0u) << "no line";
  EXPECT_EQ(nothing.entries.back().field, kPrinterCJobs);
  EXPECT_EQ(nothing.entries.back().number, 1u);
  // Job 5 was last seen with 6 impressions of 2 copies, so it ends with 3 pages of 2 copies and no
  // device-mode entry. The count then falls to 0.
  Notification printed = Only(tracker.JobGone(5, std::nullopt), "alpha");
  EXPECT_EQ(Find(printed, NotifyType::Job, kJobTotalPages)->number, 3u);
  EXPECT_EQ(Find(printed, NotifyType::Job, kJobPagesPrinted)->number, 3u);
  EXPECT_EQ(Find(printed, NotifyType::Job, kJobDevMode), nullptr) << "the copies stay 2";
  EXPECT_EQ(printed.entries.back().number, 0u);
}

// A read that fails leaves the tracker as it was: the next catch-up tells everything, the
// jobs added and ended before the failure included.
TEST_F(JobTrackerTest, ACatchUpWhoseReadFailsChangesNothing) {
  tracker.JobSeen(Job(1, "alpha", 1), kJobPending);  // ends unseen
  tracker.JobSeen(Job(2, "alpha", 1), kJobPending);  // in neither listing
  JobFacts ended = Job(1, "alpha", 1, 1);
  ended.state = kJobCompleted;
  ended.completedAt = 1000;
  JobFacts added = Job(3, "alpha", 1);
  bool fails = true;
  // The reader is called for job 2, which is in neither listing. When fails is set, the whole
  // catch-up fails.
  auto reader = [&](int id, JobFacts& facts) {
    facts = Job(id, "alpha", 1);
    facts.state = kJobPending;
    return fails ? ReadResult::Failed : ReadResult::Read;
  };
  // After the failure, job 3 from the listing is not tracked and job 1's end is not recorded.
  EXPECT_FALSE(tracker.CatchUp({added}, {ended}, reader));
  EXPECT_FALSE(tracker.Tracks(3));
  EXPECT_FALSE(tracker.Ended(1));
  fails = false;
  // Once the read succeeds, the same listings yield the add of job 3 followed by the end of job 1.
  // Job 2 is read as pending and stays tracked.
  auto caughtUp = tracker.CatchUp({added}, {ended}, reader);
  ASSERT_TRUE(caughtUp);
  ASSERT_EQ(caughtUp->size(), 2u);
  EXPECT_TRUE((*caughtUp)[0].notification.reason & kChangeAddJob);
  EXPECT_TRUE((*caughtUp)[1].notification.reason & kChangeDeleteJob);
  EXPECT_TRUE(tracker.Tracks(2));
}

TEST_F(JobTrackerTest, UsesTheNotifiedCopiesWhenTheScheduledOnesAreUnknown) {
  tracker.JobSeen(Job(5, "alpha", 2), kJobPending);
  // Facts from an event may lack the printer and the copies. The tracker takes both from the job
  // it recorded, so 4 impressions of the recorded 2 copies give 2 pages, with the copies
  // unchanged.
  JobFacts fromEvent;
  fromEvent.id = 5;
  fromEvent.impressionsCompleted = 4;
  Notification done = Only(tracker.JobSeen(fromEvent, kJobCompleted), "alpha");
  EXPECT_EQ(Find(done, NotifyType::Job, kJobPagesPrinted)->number, 2u);
  EXPECT_EQ(Find(done, NotifyType::Job, kJobDevMode), nullptr);
}

TEST_F(JobTrackerTest, ADeletedPrinterLosesItsJobsAndReopens) {
  tracker.JobSeen(Job(1, "alpha", 1), kJobPending);
  tracker.JobSeen(Job(2, "beta", 1), kJobPending);
  // Deleting a printer sends that printer one lost-events notification with no entries, and drops
  // only its jobs.
  Notification deleted = Only(tracker.PrinterDeleted("alpha"), "alpha");
  EXPECT_EQ(deleted.reason, kLostEventsReason);
  EXPECT_TRUE(deleted.entries.empty());
  EXPECT_FALSE(tracker.Tracks(1));
  EXPECT_TRUE(tracker.Tracks(2));
}

// --- Registration queues.

class RegistrationsTest : public testing::Test {
 protected:
  // A one-entry add-job notification whose entry carries the job id; the entry's type keeps its
  // default.
  static Notification Added(int jobId) {
    NotifyEntry entry;
    entry.field = kJobPrinterName;
    entry.id = jobId;
    return Notification{kChangeAddJob, {entry}};
  }
  // Take must succeed for a valid handle. The optional comes back empty when nothing is queued.
  std::optional<Notification> Next(ChangeHandle change) {
    std::optional<Notification> next;
    EXPECT_TRUE(registrations.Take(change, next));
    return next;
  }

  // The clock is injected and starts one hour past its epoch; tests move time by changing now. It
  // is declared before registrations, so it is initialized first.
  Registrations::Clock::time_point now{std::chrono::hours(1)};
  // Notifications held for a printer without a registration are kept for 10 s.
  Registrations registrations{10s, [this] { return now; }};
};

TEST_F(RegistrationsTest, DeliversToTheRegistrationsOfThePrinterOnly) {
  ChangeHandle alpha = registrations.Add("alpha", kChangeAll);
  ChangeHandle beta = registrations.Add("beta", kChangeAll);
  registrations.Deliver({"alpha", Added(1)});
  // A zero timeout polls: only alpha's registration has something waiting.
  EXPECT_EQ(registrations.Wait(alpha, 0), WaitResult::Signalled);
  EXPECT_EQ(registrations.Wait(beta, 0), WaitResult::Timeout);
  auto next = Next(alpha);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->entries[0].id, 1);
  EXPECT_FALSE(Next(alpha)) << "each notification is taken once";
  EXPECT_FALSE(Next(beta));
}

TEST_F(RegistrationsTest, KeepsTheOrderOfNotifications) {
  ChangeHandle alpha = registrations.Add("alpha", kChangeAll);
  registrations.Deliver({"alpha", Added(1)});
  registrations.Deliver({"alpha", Added(2)});
  // DeliverToAll reaches alpha after the two earlier notifications. A lost-events notification has
  // no entries.
  registrations.DeliverToAll(LostEvents());
  EXPECT_EQ(Next(alpha)->entries[0].id, 1);
  EXPECT_EQ(Next(alpha)->entries[0].id, 2);
  auto lost = Next(alpha);
  ASSERT_TRUE(lost);
  EXPECT_TRUE(lost->entries.empty());
}

TEST_F(RegistrationsTest, PassesOnlyTheReasonsOfTheFilter) {
  ChangeHandle deletions = registrations.Add("alpha", kChangeDeleteJob);
  // With a filter of delete-job, an add-job notification is dropped entirely.
  registrations.Deliver({"alpha", Added(1)});
  EXPECT_FALSE(Next(deletions));
  // A notification with set-job and delete-job passes with its reason masked down to delete-job.
  registrations.Deliver({"alpha", Notification{kChangeSetJob | kChangeDeleteJob, {}}});
  EXPECT_EQ(Next(deletions)->reason, kChangeDeleteJob);
}

TEST_F(RegistrationsTest, HandsWhatCameBetweenTwoRegistrationsToTheNextOne) {
  ChangeHandle first = registrations.Add("alpha", kChangeAll);
  // With alpha's only registration removed, the next delivery is held for a later registration.
  ASSERT_TRUE(registrations.Remove(first));
  registrations.Deliver({"alpha", Added(3)});
  ChangeHandle second = registrations.Add("alpha", kChangeAll);
  auto next = Next(second);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->entries[0].id, 3);
}

TEST_F(RegistrationsTest, HandsWhatAClosedRegistrationHadPendingToTheNextOne) {
  ChangeHandle first = registrations.Add("alpha", kChangeAll);
  registrations.Deliver({"alpha", LostEvents()});
  registrations.Deliver({"alpha", Added(4)});
  registrations.Deliver({"alpha", Added(5)});
  // The first registration takes only the lost-events notification. Jobs 4 and 5, still pending
  // when it is removed, pass to the next registration ahead of job 6, in order.
  ASSERT_TRUE(Next(first)) << "the change without data that makes the watcher re-open";
  ASSERT_TRUE(registrations.Remove(first));
  registrations.Deliver({"alpha", Added(6)});
  ChangeHandle second = registrations.Add("alpha", kChangeAll);
  for (int id : {4, 5, 6}) {
    auto next = Next(second);
    ASSERT_TRUE(next) << id;
    EXPECT_EQ(next->entries[0].id, id);
  }
  EXPECT_FALSE(Next(second));
}

// At a start with a long queue, the first catch-up comes before the watcher registers.
TEST_F(RegistrationsTest, HoldsEveryNotificationThatCameBeforeTheRegistration) {
  // Holding 1000 notifications before any registration exists loses none of them and keeps their
  // order.
  for (int id = 1; id <= 1000; ++id) registrations.Deliver({"alpha", Added(id)});
  ChangeHandle alpha = registrations.Add("alpha", kChangeAll);
  for (int id = 1; id <= 1000; ++id) {
    auto next = Next(alpha);
    ASSERT_TRUE(next) << id;
    EXPECT_EQ(next->entries[0].id, id);
  }
  EXPECT_FALSE(Next(alpha));
}

TEST_F(RegistrationsTest, ForgetsHeldNotificationsAfterAWhile) {
  registrations.Deliver({"alpha", Added(1)});
  // Job 1's notification is now 11 s old, past the 10 s hold, so it is gone by the time the
  // registration takes. Job 2's is kept.
  now += 11s;
  registrations.Deliver({"alpha", Added(2)});
  ChangeHandle alpha = registrations.Add("alpha", kChangeAll);
  EXPECT_EQ(Next(alpha)->entries[0].id, 2);
  EXPECT_FALSE(Next(alpha));
}

TEST_F(RegistrationsTest, RefusesUnknownAndClosedRegistrations) {
  ChangeHandle alpha = registrations.Add("alpha", kChangeAll);
  // Once removed, a handle fails Take, Wait and a second Remove, just as kInvalidChange fails
  // Wait.
  ASSERT_TRUE(registrations.Remove(alpha));
  std::optional<Notification> next;
  EXPECT_FALSE(registrations.Take(alpha, next));
  EXPECT_EQ(registrations.Wait(alpha, 0), WaitResult::Failed);
  EXPECT_FALSE(registrations.Remove(alpha));
  EXPECT_EQ(registrations.Wait(kInvalidChange, 0), WaitResult::Failed);
}
