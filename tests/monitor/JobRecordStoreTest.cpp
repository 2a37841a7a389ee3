#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/MainForm.h"
#include "platform/os/LastError.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextStream.h"
#include "shared/dmRegistry.h"
#include "support/FileSizeLimit.h"
#include "support/KeptText.h"
#include "support/ModalAnswerer.h"
#include "tests/monitor/TestForm.h"

namespace {

using namespace std::chrono_literals;

// A readable form of a record, so that a failed comparison shows every member.
std::string Describe(const DataRecord& r) {
  const platform::SystemTime& t = r.time;
  std::ostringstream out;
  out << "id " << r.jobId << " time " << t.year << '-' << t.month << '-' << t.day << " (" << t.dayOfWeek << ") "
      << t.hour << ':' << t.minute << ':' << t.second << '.' << t.milliseconds << " printer [" << r.printerName
      << "] machine [" << r.machineName << "] user [" << r.userName << "] pages " << r.pages << " printed "
      << r.printed;
  return out.str();
}

DataRecord Record(int32_t id, platform::SystemTime time, std::string printer, std::string machine, std::string user,
                  int32_t pages, int32_t printed) {
  return {id, time, KeptText(std::move(printer)), KeptText(std::move(machine)), KeptText(std::move(user)), pages, printed};
}

// A job of this computer ("HOST"), added on 5 March 2006 (a Sunday) at 09:04:01.250.
JobRecord SampleJob() {
  JobRecord job;
  job.jobId = 7;
  job.added = Time(2006, 3, 5, 9, 4, 1, 0, 250);
  job.printerName = "LBP-3500";
  job.machineName = "\\\\HOST";
  job.userName = "alice";
  job.totalPages = 3;
  job.pagesPrinted = 3;
  job.copies = 2;
  return job;
}

// Table cases are shown and named by their `name`.
template <class Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class JobRecordStoreTest : public testing::Test {
 protected:
  void Write(const JobRecord& job) {
    form.jobRecord = job;
    form.WriteJobRecord();
  }

  // Every record that the reader gives for the file, the invalid ones included, with names
  // of their own.
  std::vector<DataRecord> ReadAll(const std::string& path) {
    std::vector<DataRecord> records;
    for (bool first = true; form.ReadDataRecord(first, false, path); first = false) {
      const DataRecord& r = form.readRecord;
      records.push_back(Record(r.jobId, r.time, std::string(r.printerName), std::string(r.machineName),
                               std::string(r.userName), r.pages, r.printed));
    }
    EXPECT_FALSE(form.dataFile.IsOpen());
    return records;
  }

  int PagesTotal(const char* name = "PagesPrinted") {
    return form.registry->ReadInteger(platform::HKEY_CURRENT_USER, kUserKey, name);
  }
  std::string LastPrinter() { return form.registry->ReadString(platform::HKEY_CURRENT_USER, kUserKey, "PrinterName"); }

  void ExpectNoTotals() {
    EXPECT_EQ(PagesTotal("PagesPrinted"), 0);
    EXPECT_EQ(PagesTotal("SheetsPrinted"), 0);
    EXPECT_EQ(LastPrinter(), "");
  }

  void ExpectErrorBox(int code) {
    const auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, platform::ErrorText(code));
    EXPECT_EQ(calls[0].caption, "Vantorel Error");
    EXPECT_EQ(calls[0].flags, 16);
  }

  TestForm test;
  TfrmMain& form = test.form;
  MessageBoxRecorder boxes;
};

// ---- Writing.

TEST_F(JobRecordStoreTest, WritesEachJobAsOneLineEndingInCrCrLfThatReadsBack) {
  JobRecord first = SampleJob();
  first.totalPages = -1;  // never reported
  Write(first);
  JobRecord second = SampleJob();
  second.jobId = 8;
  second.added = Time(2026, 12, 31, 23, 59, 58);
  second.machineName = "\\\\PC-2";
  second.userName = "bob";
  second.copies = 1;
  Write(second);

  EXPECT_EQ(TestForm::Bytes(test.DataPath()),
            "7,20060305090401,LBP-3500,\\\\HOST,alice,-2,6\r\r\n"
            "8,20261231235958,LBP-3500,\\\\PC-2,bob,3,3\r\r\n");
  const auto records = ReadAll(test.DataPath());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Describe(records[0]), Describe(Record(7, Time(2006, 3, 5, 9, 4, 1), "LBP-3500", "\\\\HOST", "alice", -2, 6)));
  EXPECT_EQ(Describe(records[1]), Describe(Record(8, Time(2026, 12, 31, 23, 59, 58), "LBP-3500", "\\\\PC-2", "bob", 3, 3)));
  EXPECT_TRUE(boxes.calls().empty());
}

TEST_F(JobRecordStoreTest, ThisComputersJobsAdvanceTheUsersTotals) {
  Write(SampleJob());  // 3 pages printed, 2 copies
  EXPECT_EQ(PagesTotal("PagesPrinted"), 6);
  EXPECT_EQ(PagesTotal("SheetsPrinted"), 6);
  EXPECT_EQ(LastPrinter(), "LBP-3500");

  JobRecord next = SampleJob();
  next.printerName = "Color-1";
  next.pagesPrinted = 5;
  next.copies = 1;
  Write(next);
  EXPECT_EQ(PagesTotal("PagesPrinted"), 11);
  EXPECT_EQ(PagesTotal("SheetsPrinted"), 11);
  EXPECT_EQ(LastPrinter(), "Color-1");
}

struct MachineCase {
  const char* name;
  const char* machine;
  bool counted;
};

class MachineNameTest : public JobRecordStoreTest, public testing::WithParamInterface<MachineCase> {};

// The line is written whoever printed; only this computer's exact machine name counts.
TEST_P(MachineNameTest, EveryJobIsWrittenButOnlyThisComputersIsCounted) {
  JobRecord job = SampleJob();
  job.machineName = GetParam().machine;
  Write(job);
  ASSERT_EQ(test.DataField(3), std::vector<std::string>{GetParam().machine});
  EXPECT_EQ(PagesTotal(), GetParam().counted ? 6 : 0);
  EXPECT_EQ(LastPrinter(), GetParam().counted ? "LBP-3500" : "");
}

INSTANTIATE_TEST_SUITE_P(Machines, MachineNameTest,
                         testing::Values(MachineCase{"ThisComputer", "\\\\HOST", true},
                                         MachineCase{"OtherLetterCase", "\\\\host", false},
                                         MachineCase{"TrailingBlank", "\\\\HOST ", false},
                                         MachineCase{"NoBackslashes", "HOST", false},
                                         MachineCase{"OtherComputer", "\\\\PC-2", false}),
                         CaseName());

TEST_F(JobRecordStoreTest, WithNoDataFolderNoFileIsWrittenButTheTotalsStillGrow) {
  form.dataFileDirectory = "";
  Write(SampleJob());
  EXPECT_TRUE(std::filesystem::is_empty(test.root / "data"));
  EXPECT_FALSE(std::filesystem::exists("/PrintData_alice.dat"));
  EXPECT_EQ(PagesTotal(), 6);
  EXPECT_TRUE(boxes.calls().empty());
}

struct AppendFailureCase {
  const char* name;
  int error;
};

class AppendFailureTest : public JobRecordStoreTest, public testing::WithParamInterface<AppendFailureCase> {};

// The box gives the system's text for the failed open; the job is neither written nor counted.
TEST_P(AppendFailureTest, ShowsTheSystemsTextAndLeavesTheTotalsAlone) {
  if (GetParam().error == ENOENT) {
    form.dataFileDirectory = test.root / "gone";
  } else {
    std::filesystem::create_directory(test.DataPath());  // a folder where the file belongs
  }
  Write(SampleJob());
  ExpectErrorBox(GetParam().error);
  EXPECT_FALSE(std::filesystem::is_regular_file(test.DataPath()));
  ExpectNoTotals();
}

INSTANTIATE_TEST_SUITE_P(Failures, AppendFailureTest,
                         testing::Values(AppendFailureCase{"MissingFolder", ENOENT},
                                         AppendFailureCase{"FolderInTheFilesPlace", EISDIR}),
                         CaseName());

// A full disk or a quota mid-line: nothing of the line stays to be glued to the next one,
// the user sees why, and the job does not count.
TEST_F(JobRecordStoreTest, AFailedWriteLeavesTheFileAndTheTotalsAsTheyWere) {
  Write(SampleJob());
  const std::string before = TestForm::Bytes(test.DataPath());
  {
    const FileSizeLimit limit(before.size() + 10);
    Write(SampleJob());
  }
  EXPECT_EQ(TestForm::Bytes(test.DataPath()), before);
  EXPECT_EQ(PagesTotal("PagesPrinted"), 6);
  EXPECT_EQ(PagesTotal("SheetsPrinted"), 6);
  ExpectErrorBox(EFBIG);
}

struct StoredTotalCase {
  const char* name;
  platform::RegDataType type;
  std::vector<uint8_t> data;
};

class StoredTotalTest : public JobRecordStoreTest, public testing::WithParamInterface<StoredTotalCase> {};

// A "PagesPrinted" that is not a 4-byte REG_DWORD counts as 0: the total starts again from
// this job's pages, stored as an integer.
TEST_P(StoredTotalTest, APagesPrintedOfAnotherKindCountsAsZero) {
  {
    platform::TRegistry reg;
    reg.SetRootKey(platform::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kUserKey, true));
    reg.WriteData("PagesPrinted", GetParam().type, GetParam().data);
  }
  Write(SampleJob());  // 3 pages printed, 2 copies
  EXPECT_EQ(PagesTotal("PagesPrinted"), 6);
  EXPECT_EQ(PagesTotal("SheetsPrinted"), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StoredTotalTest,
    testing::Values(StoredTotalCase{"StringFive", platform::RegDataType::String, {'5', 0}},
                    StoredTotalCase{"FourBinaryBytes", platform::RegDataType::Binary, {5, 0, 0, 0}},
                    StoredTotalCase{"IntegerOfEightBytes", platform::RegDataType::Integer, {5, 0, 0, 0, 0, 0, 0, 0}}),
    CaseName());

// Names come from other computers: none may shift the fields, forge a second record or
// end the file early for the reader.
TEST_F(JobRecordStoreTest, NamesCannotShiftFieldsForgeRecordsOrHideTheRest) {
  JobRecord hostile = SampleJob();
  hostile.printerName = std::string("Laser,1\r\x1a\0X\t", 12);
  hostile.machineName = "\\\\PC,\n2";
  hostile.userName = "x,999,999\n7,20260101000000,p,m,u,5,5";
  Write(hostile);
  Write(SampleJob());

  EXPECT_EQ(TestForm::Lines(test.DataPath()).size(), 2u);
  const auto records = ReadAll(test.DataPath());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Describe(records[0]), Describe(Record(7, Time(2006, 3, 5, 9, 4, 1), "Laser 1   X ", "\\\\PC  2",
                                                  "x 999 999 7 20260101000000 p m u 5 5", 6, 6)));
  EXPECT_EQ(Describe(records[1]), Describe(Record(7, Time(2006, 3, 5, 9, 4, 1), "LBP-3500", "\\\\HOST", "alice", 6, 6)));
}

struct WrapCase {
  const char* name;
  int32_t totalPages;
  int32_t pagesPrinted;
  int32_t copies;
  int32_t oldTotal;
  const char* counts;  // the line's last two fields
  int32_t newTotal;
};

class WrapTest : public JobRecordStoreTest, public testing::WithParamInterface<WrapCase> {};

// The products and the sum are 32-bit and wrap around (checked without undefined
// behaviour by the sanitizer build).
TEST_P(WrapTest, ProductsAndTotalsWrapAt32Bits) {
  const WrapCase& c = GetParam();
  form.registry->WriteInteger(platform::HKEY_CURRENT_USER, kUserKey, "PagesPrinted", c.oldTotal);
  JobRecord job = SampleJob();
  job.totalPages = c.totalPages;
  job.pagesPrinted = c.pagesPrinted;
  job.copies = c.copies;
  Write(job);
  const std::string line = TestForm::Lines(test.DataPath()).at(0);
  EXPECT_EQ(line.substr(line.find("alice,") + 6), c.counts);
  EXPECT_EQ(PagesTotal("PagesPrinted"), c.newTotal);
  EXPECT_EQ(PagesTotal("SheetsPrinted"), c.newTotal);
}

INSTANTIATE_TEST_SUITE_P(
    Products, WrapTest,
    testing::Values(WrapCase{"MaxTimesTwo", INT32_MAX, INT32_MAX, 2, 0, "-2,-2", -2},
                    WrapCase{"TwoToThe16Squared", 65536, 65536, 65536, 5, "0,0", 5},
                    WrapCase{"MinTimesMinusOne", INT32_MIN, INT32_MIN, -1, 0, "-2147483648,-2147483648", INT32_MIN},
                    WrapCase{"TotalPastTheMax", 1, 3, 1, INT32_MAX - 1, "1,3", INT32_MIN + 1},
                    WrapCase{"TotalPastTheMin", 1, -3, 1, INT32_MIN + 1, "1,-3", INT32_MAX - 1}),
    CaseName());

// ---- Reading.

// What readRecord holds before a read, to show which members a line changed.
DataRecord Stale() { return Record(99, Time(1999, 9, 9, 9, 9, 9, 3, 999), "old-p", "old-m", "old-u", 11, 22); }

struct LineCase {
  const char* name;
  std::string bytes;
  DataRecord expected;
};

class ReadLineTest : public JobRecordStoreTest, public testing::WithParamInterface<LineCase> {};

TEST_P(ReadLineTest, JudgesTheLine) {
  const std::string path = test.root / "one.dat";
  WriteBytes(path, GetParam().bytes);
  form.readRecord = Stale();
  ASSERT_TRUE(form.ReadDataRecord(true, false, path));
  EXPECT_EQ(Describe(form.readRecord), Describe(GetParam().expected));
  EXPECT_FALSE(form.ReadDataRecord(false, false, path));
  EXPECT_FALSE(form.dataFile.IsOpen());
}

const platform::SystemTime kStamp = Time(2006, 3, 5, 9, 4, 1);
// A line judged invalid before any member was reached.
const DataRecord kUntouched = [] {
  DataRecord r = Stale();
  r.jobId = -1;
  return r;
}();
const platform::SystemTime kStale = Stale().time;

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadLineTest,
    testing::Values(
        LineCase{"Valid", "7,20060305090401,LBP,\\\\HOST,alice,-2,6\r\r\n",
                 Record(7, kStamp, "LBP", "\\\\HOST", "alice", -2, 6)},
        LineCase{"JobIdZero", "0,20060305090401,LBP,\\\\HOST,alice,3,6\r\r\n", kUntouched},
        LineCase{"JobIdNegative", "-7,20060305090401,LBP,\\\\HOST,alice,3,6\n", kUntouched},
        LineCase{"JobIdNotANumber", "x7,20060305090401,LBP,\\\\HOST,alice,3,6\n", kUntouched},
        LineCase{"EmptyLine", "\r\r\n", kUntouched},
        LineCase{"NoComma", "7 20060305090401\n", kUntouched},
        LineCase{"OnlyTheFirstComma", "7,20060305090401\n", Record(-1, kStamp, "old-p", "old-m", "old-u", 11, 22)},
        LineCase{"ThreeCommas", "7,20060305090401,LBP,\\\\HOST,alice 3 6\n",
                 Record(-1, kStamp, "LBP", "\\\\HOST", "old-u", 11, 22)},
        LineCase{"FourCommas", "7,20060305090401,LBP,\\\\HOST,alice,3\n",
                 Record(-1, kStamp, "LBP", "\\\\HOST", "alice", 3, 22)},
        LineCase{"PrinterNameWithAComma", "7,20060305090401,LBP,2,\\\\HOST,alice,3,6\n",
                 Record(7, kStamp, "LBP", "2", "\\\\HOST", 0, 3)},
        LineCase{"BlanksAndSignBeforeTheId", " \t+7,20060305090401,LBP,M,U, -2,+6\n", Record(7, kStamp, "LBP", "M", "U", -2, 6)},
        LineCase{"ByteAfterTheStampNotLookedAt", "7,20060305090401XLBP,M,U,3,6\n", Record(7, kStamp, "LBP", "M", "U", 3, 6)},
        LineCase{"NothingBehindThePrintedCountLookedAt", "7,20060305090401,P,M,U,3,6,more,fields\n",
                 Record(7, kStamp, "P", "M", "U", 3, 6)},
        LineCase{"NoPrintedCount", "7,20060305090401,P,M,U,3,\n", Record(7, kStamp, "P", "M", "U", 3, 0)},
        LineCase{"StampPositionsBeyondTheLineEnd", "7,20\n", Record(-1, Time(20, 0, 0, 0, 0, 0), "old-p", "old-m", "old-u", 11, 22)},
        LineCase{"NoFinalLineBreak", "7,20060305090401,P,M,U,3,6", Record(7, kStamp, "P", "M", "U", 3, 6)}),
    CaseName());

// A line longer than 255 characters comes in pieces, each judged as a line of its own.
TEST_F(JobRecordStoreTest, ALongLineIsReadIn255CharacterPieces) {
  std::string first = "1,20060305090401,A,B,C,2,3";
  first += std::string(255 - first.size(), 'z');
  std::string second = "2,20070102030405,Q,\\\\M,u,4,5";
  second += std::string(45 - second.size(), 'z');
  const std::string path = test.root / "long.dat";
  WriteBytes(path, first + second + "\r\r\n");

  const auto records = ReadAll(path);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Describe(records[0]), Describe(Record(1, kStamp, "A", "B", "C", 2, 3)));
  EXPECT_EQ(Describe(records[1]), Describe(Record(2, Time(2007, 1, 2, 3, 4, 5), "Q", "\\\\M", "u", 4, 5)));
}

TEST_F(JobRecordStoreTest, AnEmptyFileOrOneStartingWithTheEndByteHasNoLines) {
  for (const std::string& bytes : {std::string(), std::string("\x1a" "7,20060305090401,P,M,U,3,6\n")}) {
    const std::string path = test.root / "empty.dat";
    WriteBytes(path, bytes);
    EXPECT_FALSE(form.ReadDataRecord(true, false, path));
    EXPECT_FALSE(form.dataFile.IsOpen());
  }
  EXPECT_TRUE(boxes.calls().empty());
}

TEST_F(JobRecordStoreTest, CloseAfterClosesTheFileAfterOneLine) {
  const std::string path = test.root / "two.dat";
  WriteBytes(path, "7,20060305090401,P,M,U,3,6\n8,20060305090401,P,M,U,3,6\n");
  ASSERT_TRUE(form.ReadDataRecord(true, true, path));
  EXPECT_EQ(form.readRecord.jobId, 7);
  EXPECT_FALSE(form.dataFile.IsOpen());
}

// A line that reaches no name leaves the names of the record before it, also when that
// record was the last one read from another file: read to its end, or left after a line.
TEST_F(JobRecordStoreTest, NamesNotReachedAreKeptFromTheFileBefore) {
  const std::string before = test.root / "before.dat";
  const std::string next = test.root / "next.dat";
  WriteBytes(next, "no comma\r\r\n" + std::string(300, 'x') + "\r\n-8,2006\r\n");
  const DataRecord expected = Record(-1, kStamp, "Printer", "\\\\M", "user", 3, 6);
  // The line in the reader's block, and one with a CR inside, which the reader puts
  // together in a buffer of its own.
  for (const char* line : {"7,20060305090401,Printer,\\\\M,user,3,6\r\r\n", "7,20060305090401,Pr\rinter,\\\\M,user,3,6\r\r\n"}) {
    WriteBytes(before, line);
    for (const bool closeAfter : {false, true}) {
      ASSERT_TRUE(form.ReadDataRecord(true, closeAfter, before));
      if (!closeAfter) {
        ASSERT_FALSE(form.ReadDataRecord(false, false, before));
      }
      for (bool first = true; form.ReadDataRecord(first, false, next); first = false) {
        EXPECT_EQ(Describe(form.readRecord), Describe(expected)) << (closeAfter ? "closed after a line" : "read to its end");
      }
    }
  }
  EXPECT_TRUE(boxes.calls().empty());
}

TEST_F(JobRecordStoreTest, AFileThatCannotBeOpenedShowsTheSystemsTextAndGivesFalse) {
  EXPECT_FALSE(form.ReadDataRecord(true, false, test.root / "missing.dat"));
  ExpectErrorBox(ENOENT);
}

struct CommaCase {
  const char* line;
  int start;
  int found;
};

TEST_F(JobRecordStoreTest, FindCommaGivesTheFirstCommaFromTheStartOrMinusOne) {
  for (const CommaCase& c : {CommaCase{"a,b,c", 0, 1}, CommaCase{"a,b,c", 1, 1}, CommaCase{"a,b,c", 2, 3},
                             CommaCase{",", 0, 0}, CommaCase{"a,b", 2, -1}, CommaCase{"abc", 3, -1},
                             CommaCase{"abc", 4, -1}, CommaCase{"abc", 100, -1}, CommaCase{"", 0, -1}}) {
    EXPECT_EQ(form.FindComma(c.line, c.start), c.found) << '"' << c.line << "\" from " << c.start;
  }
}

// ---- The data lock.

// Writers on several threads, each holding the lock around filling jobRecord and writing
// it: every line whole and consistent, none lost, and the totals exact.
TEST_F(JobRecordStoreTest, TheDataLockKeepsWritersOfSeveralThreadsApart) {
  constexpr int kThreads = 4;
  constexpr int kJobs = 60;
  std::vector<std::thread> writers;
  for (int w = 0; w < kThreads; ++w) {
    writers.emplace_back([this, w] {
      for (int i = 0; i < kJobs; ++i) {
        form.LockData();
        JobRecord& job = form.jobRecord;
        job.jobId = (w + 1) * 1000 + i;
        job.added = kStamp;
        job.printerName = "P" + std::to_string(w);
        job.machineName = "\\\\HOST";
        job.userName = "u" + std::to_string(w);
        job.totalPages = w + 1;
        job.pagesPrinted = w + 1;
        job.copies = 1;
        std::this_thread::yield();  // give another thread every chance to step in
        form.WriteJobRecord();
        form.UnlockData();
      }
    });
  }
  for (auto& t : writers) t.join();

  std::set<int> ids;
  for (const DataRecord& r : ReadAll(test.DataPath())) {
    ASSERT_GT(r.jobId, 0) << Describe(r);
    const int w = r.jobId / 1000 - 1;
    ASSERT_EQ(r.printerName, "P" + std::to_string(w)) << Describe(r);
    ASSERT_EQ(r.userName, "u" + std::to_string(w)) << Describe(r);
    ASSERT_EQ(r.printed, w + 1) << Describe(r);
    ids.insert(r.jobId);
  }
  EXPECT_EQ(ids.size(), size_t{kThreads * kJobs});
  EXPECT_EQ(PagesTotal(), kJobs * (1 + 2 + 3 + 4));
  EXPECT_TRUE(form.dataLock->IsSet());
}

// Waiting for the lock on the main thread keeps its events going: here a timer's tick is
// what makes the holder let go.
TEST_F(JobRecordStoreTest, WaitingForTheDataLockOnTheMainThreadKeepsEventsServiced) {
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::atomic<bool> gaveUp{false};
  std::thread holder([&] {
    form.LockData();
    held = true;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!release && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    gaveUp = !release;  // no tick came: let go anyway, so the test fails instead of hanging
    form.UnlockData();
  });
  while (!held) std::this_thread::yield();

  bool ticked = false;
  QTimer::singleShot(20ms, [&] {
    ticked = true;
    release = true;
  });
  EXPECT_TRUE(form.LockData());
  holder.join();
  EXPECT_TRUE(ticked);
  EXPECT_FALSE(gaveUp);
  EXPECT_FALSE(form.dataLock->IsSet());  // the main thread holds it now
  form.UnlockData();
}

// ---- Hostile input.

// The reader's rules written out plainly: "%d" scanning and the comma search over the
// zero-terminated piece that a 256-byte fgets buffer would hold.
int32_t ScanNumber(const std::string& line, size_t pos, size_t width) {
  if (pos > line.size()) return 0;
  while (pos < line.size() && std::strchr(" \t\n\v\f\r", line[pos]) != nullptr && line[pos] != '\0') ++pos;
  const size_t end = std::min(line.size(), width > line.size() ? line.size() : pos + width);
  bool negative = false;
  if (pos < end && (line[pos] == '+' || line[pos] == '-')) negative = line[pos++] == '-';
  uint32_t value = 0;
  size_t digits = 0;
  for (; pos < end && std::isdigit(static_cast<unsigned char>(line[pos])); ++pos, ++digits) value = value * 10 + uint32_t(line[pos] - '0');
  if (digits == 0) return 0;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

void ParsePlainly(TfrmMain& form, const char* piece, DataRecord& r) {
  const std::string line(piece);  // up to the first zero byte
  constexpr size_t kAll = static_cast<size_t>(-1);
  r.jobId = -1;
  const int32_t id = ScanNumber(line, 0, kAll);
  const int c = form.FindComma(piece, 0);
  if (id <= 0 || c < 0) return;
  const auto at = [c](int offset) { return static_cast<size_t>(c + offset); };
  r.time = Time(ScanNumber(line, at(1), 4), ScanNumber(line, at(5), 2), ScanNumber(line, at(7), 2),
                ScanNumber(line, at(9), 2), ScanNumber(line, at(11), 2), ScanNumber(line, at(13), 2));
  const int d = form.FindComma(piece, c + 16);
  if (d < 0) return;
  r.printerName = KeptText(line.substr(at(16), static_cast<size_t>(d - c - 16)));
  const int e = form.FindComma(piece, d + 1);
  if (e < 0) return;
  r.machineName = KeptText(line.substr(static_cast<size_t>(d + 1), static_cast<size_t>(e - d - 1)));
  const int f = form.FindComma(piece, e + 1);
  if (f < 0) return;
  r.userName = KeptText(line.substr(static_cast<size_t>(e + 1), static_cast<size_t>(f - e - 1)));
  r.pages = ScanNumber(line, static_cast<size_t>(f + 1), kAll);
  const int g = form.FindComma(piece, f + 1);
  if (g < 0) return;
  r.printed = ScanNumber(line, static_cast<size_t>(g + 1), kAll);
  r.jobId = id;
}

// Reads the file with `read`, which fills `record`, and with the plain rules side by side:
// the record must be the plain rules' one, call for call.
void ExpectThePlainRules(TfrmMain& form, const std::string& path, const std::function<bool(int call)>& read,
                         const DataRecord& record, const std::string& label) {
  platform::TextReader pieces;
  ASSERT_TRUE(pieces.Open(path));
  DataRecord expected = record;
  char piece[256];
  for (int call = 0;; ++call) {
    const bool more = pieces.ReadLine(piece, sizeof piece);
    ASSERT_EQ(read(call), more) << label << " call " << call;
    if (!more) break;
    ParsePlainly(form, piece, expected);
    ASSERT_EQ(Describe(record), Describe(expected)) << label << " call " << call;
  }
}

// Files of lines made to hurt: valid records with bytes swapped for commas, line ends,
// zero bytes, signs, blanks and high bytes, cut short, run long, with huge numbers; one
// large enough to cross the reader's blocks, one ended by 0x1A.
std::vector<std::string> HostileDataFiles() {
  std::mt19937 random(1102);
  const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  static const char kBytes[] = "0123456789,,,,\r\r\n\n \t+-a\xff\xe3\x81\x82";
  const auto hostileLine = [&] {
    std::string line = std::to_string(pick(-3, 99999)) + "," + std::to_string(pick(19990101, 20991231)) +
                       std::to_string(pick(100000, 235959)) + ",印刷機" + std::to_string(pick(0, 9)) + ",\\\\PC" +
                       std::to_string(pick(0, 99)) + ",user,12345678901," + std::to_string(pick(-9, 9)) + "\r\r\n";
    switch (pick(0, 9)) {
      case 0: line.insert(static_cast<size_t>(pick(0, 40)), std::string(static_cast<size_t>(pick(200, 600)), 'x')); break;
      case 1: line.resize(static_cast<size_t>(pick(0, static_cast<int>(line.size())))); break;
      case 2: line.insert(static_cast<size_t>(pick(0, 30)), 1, '\0'); break;
      default: break;
    }
    for (int n = pick(0, 4); n > 0 && !line.empty(); --n) {
      line[static_cast<size_t>(pick(0, static_cast<int>(line.size()) - 1))] = kBytes[pick(0, sizeof kBytes - 2)];
    }
    return line;
  };
  std::vector<std::string> files{"", "\x1a", "\r", "\n", std::string(255, ','), std::string(256, '7')};
  for (int f = 0; f < 6; ++f) {
    std::string bytes;
    const int lines = f == 0 ? 9000 : pick(1, 300);
    for (int i = 0; i < lines; ++i) bytes += hostileLine();
    if (f == 1) bytes += "\x1a" + hostileLine();
    files.push_back(bytes);
  }
  return files;
}

// The reader must give what the plain rules give, call for call.
TEST_F(JobRecordStoreTest, HostileFilesAreReadAsThePlainRulesReadThem) {
  const std::vector<std::string> files = HostileDataFiles();
  for (size_t n = 0; n < files.size(); ++n) {
    const std::string path = test.root / ("hostile" + std::to_string(n) + ".dat");
    WriteBytes(path, files[n]);
    form.readRecord = Stale();
    ExpectThePlainRules(form, path, [&](int call) { return form.ReadDataRecord(call == 0, false, path); }, form.readRecord,
                        "file " + std::to_string(n));
    EXPECT_FALSE(form.dataFile.IsOpen());
  }
  EXPECT_TRUE(boxes.calls().empty());
}

struct ReaderOptionsCase {
  const char* name;
  size_t blockSize;
  unsigned workers;
};

class DataFileReaderTest : public JobRecordStoreTest, public testing::WithParamInterface<ReaderOptionsCase> {};

// The names of a record that later lines do not reach are views of the bytes of its block,
// which the reader gives up as it moves on: they must still be the record's names after
// stretches of lines without a comma that cross several blocks, a line far longer than a
// block, or runs of CR bytes that no line keeps, whether the record lies inside a block or
// was put together across two.
TEST_P(DataFileReaderTest, NamesNotReachedOutliveTheBlocksTheyWereIn) {
  const size_t blockSize = GetParam().blockSize;
  std::mt19937 random(static_cast<unsigned>(blockSize + GetParam().workers));
  const auto pick = [&random](size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(random); };
  std::string bytes;
  for (int record = 0; record < 60; ++record) {
    bytes += std::to_string(record + 1) + ",20240101120000,printer" + std::to_string(record) + ",\\\\PC" +
             std::to_string(record) + ",user" + std::to_string(record) + ",3,3\r\r\n";
    switch (record % 4) {
      case 0:
        for (size_t n = pick(1, 6 * blockSize / 4 + 2); n > 0; --n) bytes += "no comma\r\r\n";
        break;
      case 1: bytes += std::string(pick(2, 8) * blockSize + pick(0, 300), 'x') + "\r\r\n"; break;
      case 2: bytes += std::string(pick(2, 8) * blockSize, '\r') + "x\r\n"; break;
      default: bytes += std::string(pick(0, 2 * blockSize), 'y') + "\n"; break;
    }
  }
  const std::string path = test.root / "kept.dat";
  WriteBytes(path, bytes);
  DataRecord record = Stale();
  DataFileReader reader(record, {.blockSize = blockSize, .workers = GetParam().workers});
  ASSERT_TRUE(reader.Open(path));
  ExpectThePlainRules(form, path, [&](int) { return reader.ReadNext(); }, record, GetParam().name);
  EXPECT_EQ(reader.ReadError(), 0);
}

// Small blocks put the hostile lines at every place in a block and across blocks, where a
// line's padding is the next line's bytes, or the block's end.
TEST_P(DataFileReaderTest, HostileFilesAreReadAsThePlainRulesReadThem) {
  DataRecord record;
  DataFileReader reader(record, {.blockSize = GetParam().blockSize, .workers = GetParam().workers});
  const std::vector<std::string> files = HostileDataFiles();
  for (size_t n = 0; n < files.size(); ++n) {
    const std::string path = test.root / ("hostile" + std::to_string(n) + ".dat");
    WriteBytes(path, files[n]);
    record = Stale();
    ASSERT_TRUE(reader.Open(path));
    ExpectThePlainRules(form, path, [&](int) { return reader.ReadNext(); }, record, "file " + std::to_string(n));
    EXPECT_EQ(reader.ReadError(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BlocksAndWorkers, DataFileReaderTest,
    testing::Values(ReaderOptionsCase{"Block16NoWorkers", 16, 0}, ReaderOptionsCase{"Block16ThreeWorkers", 16, 3},
                    ReaderOptionsCase{"Block64NoWorkers", 64, 0}, ReaderOptionsCase{"Block64OneWorker", 64, 1},
                    ReaderOptionsCase{"Block300NoWorkers", 300, 0}, ReaderOptionsCase{"Block300ThreeWorkers", 300, 3}),
    CaseName());

}  // namespace
