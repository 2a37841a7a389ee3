/*
 * Tests TdmLog::WriteLog end to end against a log file under a temporary root with the tag "KRNV".
 * They cover which enabled, debugEnabled and level combinations produce a line, and the line
 * layout: a 12-digit local time stamp, then the level character, a four-wide tag, the code and the
 * text, ending in CRLF. They also cover appending, unopenable paths and the code-table overloads.
 * The rest checks how lockEvent serializes writers: a set event means the lock is free, and every
 * call must leave it set.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "monitor/LogCodes.h"
#include "monitor/dmLogging.h"
#include "platform/os/SystemTime.h"
#include "support/TempRoot.h"
#include "tests/monitor/TestForm.h"

namespace {

using testing::ElementsAre;

// Formats a time as yyyymmddhhmm to match the log's time field; for example, 2005-11-20 09:05
// gives "200511200905".
std::string Stamp(const platform::SystemTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u", unsigned{t.year}, unsigned{t.month}, unsigned{t.day},
                unsigned{t.hour}, unsigned{t.minute});
  return text;
}

class LogTest : public testing::Test {
 protected:
  // Each test gets a fresh file path under its own TempRoot, so the file is absent until WriteLog
  // creates it.
  LogTest() {
    log.fileName = root / "log.txt";
    log.logTag = "KRNV";
  }
  std::string Bytes() const { return TestForm::Bytes(log.fileName); }
  bool FileExists() const { return std::filesystem::exists(log.fileName); }

  TempRoot root;
  TdmLog log;
};

TEST_F(LogTest, StartsOffWithItsLockFree) {
  TdmLog fresh;
  EXPECT_FALSE(fresh.enabled);
  EXPECT_FALSE(fresh.debugEnabled);
  EXPECT_EQ(fresh.fileName, "");
  EXPECT_EQ(fresh.logTag, "");
  ASSERT_NE(fresh.lockEvent, nullptr);
  EXPECT_TRUE(fresh.lockEvent->IsSet());
}

// written is whether the case should produce a line; when it is false, no file may appear.
struct SwitchCase {
  bool enabled;
  bool debugEnabled;
  char level;
  bool written;
};

void PrintTo(const SwitchCase& c, std::ostream* out) {
  *out << "log " << (c.enabled ? "on" : "off") << " detail " << (c.debugEnabled ? "on" : "off") << " level "
       << c.level;
}

class LogSwitchTest : public LogTest, public testing::WithParamInterface<SwitchCase> {};

// The cases show the rules: a disabled log writes nothing, and 'D' lines need debugEnabled too.
// Other levels such as 'E' or 'X' need only enabled. A written call returns the tick count, and a
// dropped one returns 0.
TEST_P(LogSwitchTest, WritesOnlyWhatTheSwitchesAdmit) {
  const SwitchCase c = GetParam();
  log.enabled = c.enabled;
  log.debugEnabled = c.debugEnabled;
  const uint32_t before = platform::TickCount();
  const uint32_t result = log.WriteLog(7, c.level, "text");
  const uint32_t after = platform::TickCount();
  if (c.written) {
    EXPECT_GE(result, before);
    EXPECT_LE(result, after);
    // Code 7 is padded to "0007", directly after the level and tag.
    EXPECT_THAT(TestForm::Lines(log.fileName), ElementsAre(testing::EndsWith(std::string(1, c.level) + "KRNV0007 text")));
  } else {
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(FileExists());
  }
  EXPECT_TRUE(log.lockEvent->IsSet());
}

INSTANTIATE_TEST_SUITE_P(Switches, LogSwitchTest,
                         testing::Values(SwitchCase{false, false, 'D', false}, SwitchCase{false, false, 'E', false},
                                         SwitchCase{false, true, 'D', false}, SwitchCase{false, true, 'E', false},
                                         SwitchCase{true, false, 'D', false}, SwitchCase{true, false, 'E', true},
                                         SwitchCase{true, false, 'X', true}, SwitchCase{true, true, 'D', true},
                                         SwitchCase{true, true, 'E', true}));

struct FormatCase {
  int code;
  const char* tag;
  const char* expected;  // the line after its time field
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << "code " << c.code << " tag " << c.tag; }

class LogFormatTest : public LogTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(LogFormatTest, WritesTimeLevelTagCodeAndText) {
  const FormatCase c = GetParam();
  log.enabled = true;
  log.debugEnabled = true;
  log.logTag = c.tag;
  // Taking the local time on both sides of the call lets the stamp match one of them even if the
  // minute rolls over during the write.
  const platform::SystemTime before = platform::LocalTime();
  log.WriteLog(c.code, 'D', "プリンタ数:3");
  const platform::SystemTime after = platform::LocalTime();

  const std::string bytes = Bytes();
  ASSERT_GT(bytes.size(), 12u);
  const std::string stamp = bytes.substr(0, 12);
  EXPECT_TRUE(stamp == Stamp(before) || stamp == Stamp(after)) << stamp;
  // The text follows a single space and is copied byte for byte, multibyte characters included,
  // with CRLF appended.
  EXPECT_EQ(bytes.substr(12), std::string(c.expected) + " プリンタ数:3\r\n");
}

// Codes below four digits are zero-padded, 12345 is kept whole, and a tag longer than four is cut
// to its first four characters.
INSTANTIATE_TEST_SUITE_P(Lines, LogFormatTest,
                         testing::Values(FormatCase{1, "KRNV", "DKRNV0001"}, FormatCase{2201, "KRNV", "DKRNV2201"},
                                         FormatCase{12345, "KRNV", "DKRNV12345"},
                                         FormatCase{1, "ABCDEF", "DABCD0001"},
                                         // A short tag is padded in front to keep the field four wide.
                                         FormatCase{1, "AB", "D  AB0001"}));

TEST_F(LogTest, TextEndingInLineFeedLeavesAnEmptyLine) {
  log.enabled = true;
  // The text's own "\n" is kept before the added CRLF, so an empty line follows; this table entry
  // writes as level E, code 5012.
  log.WriteLog(kLogFindFirstFailed.code, kLogFindFirstFailed.level, "find first fail(2)\n");
  log.WriteLog(5011, 'E', "next");
  const std::string bytes = Bytes();
  EXPECT_THAT(bytes, testing::MatchesRegex("[0-9]{12}EKRNV5012 find first fail\\(2\\)\r\n\r\n"
                                           "[0-9]{12}EKRNV5011 next\r\n"));
}

TEST_F(LogTest, AppendsToWhatIsThere) {
  log.enabled = true;
  { std::ofstream(log.fileName, std::ios::binary) << "old\r\n"; }
  // The existing "old" line survives, so the file is opened for appending, not truncated.
  log.WriteLog(5011, 'E', "new");
  EXPECT_THAT(TestForm::Lines(log.fileName), ElementsAre("old", testing::EndsWith("EKRNV5011 new")));
}

TEST_F(LogTest, UnopenableFileLosesTheLineYetGivesTheTickCount) {
  log.enabled = true;
  // Covers an empty name and a path inside a folder that does not exist. The line is lost, but the
  // tick count is still returned and the lock is still freed.
  for (const std::string& name : {std::string(), root / "missing/log.txt"}) {
    log.fileName = name;
    const uint32_t before = platform::TickCount();
    const uint32_t result = log.WriteLog(5011, 'E', "lost");
    EXPECT_GE(result, before) << name;
    EXPECT_NE(result, 0u) << name;
    EXPECT_TRUE(log.lockEvent->IsSet()) << name;
  }
  // WriteLog creates no missing folders.
  EXPECT_FALSE(std::filesystem::exists(root / "missing"));
}

TEST_F(LogTest, CodeTableLinesFillTheirValues) {
  log.enabled = true;
  log.debugEnabled = true;
  // The table overloads fill their arguments into the entry's text, here JobNo<7> and
  // TotalCount<-1>.
  log.WriteLog(kLogSetBuffer, 7, -1);
  log.WriteLog(kLogLocalPrinterName, std::string("Office"));
  log.WriteLog(kLogAddJob);
  EXPECT_THAT(TestForm::Lines(log.fileName),
              ElementsAre(testing::EndsWith("DKRNV5003 SetBuffer JobNo<7> TotalCount<-1>"),
                          testing::EndsWith("DKRNV0002 ローカルプリンタ名:Office"),
                          testing::EndsWith("DKRNV2201 PRINTER_CHANGE_ADD_JOB")));
}

TEST_F(LogTest, WaitsForTheLockOnAWorkerThread) {
  log.enabled = true;
  // Clearing the event makes the lock look taken, so WriteLog must block until SetEvent.
  log.lockEvent->ResetEvent();  // held by someone else
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    log.WriteLog(5011, 'E', "waited");
    returned = true;
  });
  // After 50 ms the writer must still be waiting and must not have created the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  EXPECT_FALSE(FileExists());
  log.lockEvent->SetEvent();
  writer.join();
  EXPECT_THAT(TestForm::Lines(log.fileName), ElementsAre(testing::EndsWith("EKRNV5011 waited")));
  EXPECT_TRUE(log.lockEvent->IsSet());
}

TEST_F(LogTest, WaitOnTheMainThreadKeepsMessagesServiced) {
  log.enabled = true;
  log.lockEvent->ResetEvent();
  // Only a serviced event loop can free the lock here; otherwise the call never returns.
  QTimer::singleShot(20, [this] { log.lockEvent->SetEvent(); });
  log.WriteLog(5011, 'E', "after the timer");
  EXPECT_THAT(TestForm::Lines(log.fileName), ElementsAre(testing::EndsWith("EKRNV5011 after the timer")));
}

TEST_F(LogTest, ThreadsWritingAtOnceGiveWholeLines) {
  log.enabled = true;
  log.debugEnabled = true;
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  const std::string body(3000, 'x');  // long enough that a torn write would show
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The ready counter holds every thread back until all four exist, so their writes overlap.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kLines; ++i) log.WriteLog(t, 'D', std::to_string(t) + ":" + body);
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<int> perThread(kThreads, 0);
  const std::vector<std::string> lines = TestForm::Lines(log.fileName);
  ASSERT_EQ(lines.size(), size_t{kThreads * kLines});
  for (const std::string& line : lines) {
    // yyyymmddhhmm, "DKRNV000t t:", then the body: nothing of another line inside.
    ASSERT_EQ(line.size(), 12 + 9 + 1 + 2 + body.size()) << line.substr(0, 40);
    ASSERT_TRUE(std::all_of(line.begin(), line.begin() + 12, [](char c) { return c >= '0' && c <= '9'; }));
    // Index 20 is the last digit of the code, which each thread sets to its own number, 0 to 3.
    const char thread = line[20];
    ASSERT_EQ(line.substr(12, 8), "DKRNV000");
    ASSERT_EQ(line.substr(21, 3), std::string(" ") + thread + ":");
    ASSERT_EQ(line.substr(24), body);
    ++perThread[thread - '0'];
  }
  EXPECT_THAT(perThread, testing::Each(kLines));
  // 800 lines of 3024 characters plus CRLF give 800 × 3026 = 2,420,800 bytes.
  EXPECT_EQ(TestForm::Bytes(log.fileName).size(), size_t{kThreads * kLines} * (12 + 9 + 1 + 2 + 3000 + 2));
}

}  // namespace
