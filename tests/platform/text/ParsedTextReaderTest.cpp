#include "platform/text/ParsedTextReader.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/TextStream.h"
#include "support/TempRoot.h"

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What the parse function was given: the line, and what its marks told of it.
struct SeenLine {
  std::string_view view;  // the bytes the reader gave, where they lie
  std::string text;
  size_t length = 0;
  std::vector<int> separators;
};

void Note(std::string_view line, platform::LineMarks& marks, SeenLine& into) {
  into.view = line;
  into.text.assign(line);
  into.length = marks.length();
  marks.SkipTo(0);
  for (int at = marks.Next(); at >= 0; at = marks.Next()) into.separators.push_back(at);
}

// The same found plainly: the marks cover the line up to its first zero byte, and at most
// their own width of it.
SeenLine Plainly(std::string_view line, char separator) {
  SeenLine seen;
  seen.text.assign(line);
  seen.length = std::min(std::min(line.find('\0'), line.size()), platform::LineMarks::kMostBytes);
  for (size_t at = 0; at < seen.length; ++at) {
    if (line[at] == separator) seen.separators.push_back(static_cast<int>(at));
  }
  return seen;
}

// The reader of those lines; `left` is set when it says that it gives up the bytes of the
// line given last.
class Reader : public platform::ParsedTextReader<SeenLine> {
 public:
  explicit Reader(Options options) : ParsedTextReader(Note, ',', [this] { left = true; }, options) {}
  // The workers call into the reader: they have ended before any part of it goes.
  ~Reader() override { Close(); }
  bool left = false;
};

std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (c == '\0') shown += "\\0";
    else if (c == '\x1a') shown += "\\x1a";
    else shown += c;
  }
  return shown;
}

// Reads the file with the reader and with a TextReader side by side: every line, its
// length to the first zero byte and its separators must be those of the TextReader's line,
// call for call. The bytes of the line before must still be there when the next comes,
// unless the reader said it was leaving them, as it must when it opens the file.
void ExpectTheTextReadersLines(Reader& reader, const std::string& path, size_t lineSize, const std::string& label) {
  platform::TextReader plain;
  ASSERT_TRUE(plain.Open(path));
  reader.left = false;
  ASSERT_TRUE(reader.Open(path));
  ASSERT_TRUE(reader.left) << label << ": the lines of the file before are given up";
  std::string_view before;
  std::string beforeText;
  for (int call = 0;; ++call) {
    std::string_view line;
    const bool more = plain.ReadLineInPlace(line, lineSize);
    reader.left = false;
    const SeenLine* seen = reader.Next();
    if (!reader.left) {
      ASSERT_EQ(Shown(before), Shown(beforeText)) << label << " call " << call;
    }
    ASSERT_EQ(seen != nullptr, more) << label << " call " << call;
    if (!more) break;
    before = seen->view;
    beforeText = seen->text;
    const SeenLine expected = Plainly(line, ',');
    ASSERT_EQ(Shown(seen->text), Shown(expected.text)) << label << " call " << call;
    ASSERT_EQ(seen->length, expected.length) << label << " call " << call;
    ASSERT_EQ(seen->separators, expected.separators) << label << " call " << call;
  }
  EXPECT_EQ(reader.Next(), nullptr) << label;
  EXPECT_EQ(reader.ReadError(), 0) << label;
  EXPECT_FALSE(reader.OpenFailed()) << label;
}

struct ReadAheadCase {
  const char* name;
  size_t blockSize;
  unsigned workers;
  size_t lineSize;
};

void PrintTo(const ReadAheadCase& c, std::ostream* out) { *out << c.name; }

class ParsedTextReaderCases : public testing::TestWithParam<ReadAheadCase> {
 protected:
  platform::ReadAhead::Options Options() const {
    return {.blockSize = GetParam().blockSize, .lineSize = GetParam().lineSize, .workers = GetParam().workers};
  }
};

// Files made to hurt a reader that splits them into blocks: CR bytes, CR runs and LF
// everywhere, zero bytes, separators, lines short and far longer than a line and than a
// block, 0x1A; files ending with and without a LF, exactly at a block's end, or nothing
// but CR bytes. Each is large enough for the workers to start.
std::vector<std::string> HostileFiles(size_t blockSize) {
  std::mt19937 random(static_cast<unsigned>(blockSize));
  const auto pick = [&random](size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(random); };
  static const char kBytes[] = "\r\r\r\n\n\n\n\0,,,";
  const size_t size = std::max<size_t>(40 * blockSize, 6000);
  const auto randomText = [&](char filler) {
    std::string bytes;
    while (bytes.size() < size) {
      switch (pick(0, 9)) {
        case 0: bytes.append(pick(200, 600), filler); break;
        case 1: bytes.append(pick(1, 3 * blockSize), filler); break;
        case 2: bytes.append(pick(1, 300), '\r'); break;
        case 3: bytes += "\r\r\n"; break;
        default: bytes.append(pick(0, 40), filler); break;
      }
      bytes += kBytes[pick(0, sizeof kBytes - 2)];
    }
    return bytes;
  };
  std::vector<std::string> files{"", "\r", "\n", "a,b", "\x1a", std::string(10 * blockSize + 7, '\r'),
                                 std::string(5 * blockSize + 300, 'x') + "\r\n,"};
  std::string withLf = randomText('a');
  withLf += '\n';
  files.push_back(withLf);
  std::string withoutLf = randomText('b');
  withoutLf += 'b';
  files.push_back(withoutLf);
  std::string endByte = randomText('c');
  endByte.insert(endByte.size() / 2, 1, '\x1a');
  files.push_back(endByte);
  for (const char last : {'\n', '\r', 'd'}) {
    std::string atBlockEnd = randomText('d');
    atBlockEnd.resize(atBlockEnd.size() / blockSize * blockSize);
    atBlockEnd.back() = last;
    files.push_back(atBlockEnd);
  }
  return files;
}

TEST_P(ParsedTextReaderCases, GivesTheLinesAndSeparatorsOfATextReader) {
  TempRoot root;
  Reader reader(Options());
  const std::vector<std::string> files = HostileFiles(GetParam().blockSize);
  for (size_t n = 0; n < files.size(); ++n) {
    const std::string path = root / ("hostile" + std::to_string(n) + ".txt");
    WriteBytes(path, files[n]);
    // One reader for all files: each is opened after the one before was read to its end.
    ExpectTheTextReadersLines(reader, path, GetParam().lineSize, "file " + std::to_string(n));
  }
}

// Without workers, with one and with several, which then read blocks out of order.
INSTANTIATE_TEST_SUITE_P(
    BlocksAndWorkers, ParsedTextReaderCases,
    testing::Values(ReadAheadCase{"Block1NoWorkers", 1, 0, 256}, ReadAheadCase{"Block1ThreeWorkers", 1, 3, 256},
                    ReadAheadCase{"Block16NoWorkers", 16, 0, 256}, ReadAheadCase{"Block16OneWorker", 16, 1, 256},
                    ReadAheadCase{"Block16ThreeWorkers", 16, 3, 256}, ReadAheadCase{"Block64NoWorkers", 64, 0, 256},
                    ReadAheadCase{"Block64ThreeWorkers", 64, 3, 256}, ReadAheadCase{"Block300NoWorkers", 300, 0, 256},
                    ReadAheadCase{"Block300OneWorker", 300, 1, 256}, ReadAheadCase{"Block300ThreeWorkers", 300, 3, 256},
                    ReadAheadCase{"Block4096NoWorkers", 4096, 0, 256}, ReadAheadCase{"Block4096ThreeWorkers", 4096, 3, 256},
                    // Short lines: more of them come in pieces.
                    ReadAheadCase{"Block64ThreeWorkersLines17", 64, 3, 17},
                    ReadAheadCase{"Block300NoWorkersLines17", 300, 0, 17}),
    [](const testing::TestParamInfo<ReadAheadCase>& param) { return std::string(param.param.name); });

// A read that fails ends the lines and is told apart from the end of the file; a file that
// cannot be opened gives no lines. A folder opens but cannot be read: with small blocks it
// is large enough for the workers to start.
TEST_P(ParsedTextReaderCases, AFailedReadEndsTheLinesAndIsTold) {
  TempRoot root;
  Reader reader(Options());
  ASSERT_TRUE(reader.Open(root.path()));
  EXPECT_EQ(reader.Next(), nullptr);
  EXPECT_EQ(reader.ReadError(), EISDIR);
  EXPECT_FALSE(reader.OpenFailed());
  EXPECT_EQ(reader.Next(), nullptr);

  WriteBytes(root / "a.txt", "a,1\r\r\nb");
  ExpectTheTextReadersLines(reader, root / "a.txt", GetParam().lineSize, "after the folder");

  errno = 0;
  EXPECT_FALSE(reader.Open(root / "missing.txt"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(reader.OpenFailed());
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.Next(), nullptr);
  EXPECT_EQ(reader.ReadError(), 0);
}

// A file left in the middle, while the workers read ahead: Close returns, and the reader
// then gives the next file's lines, none of the first's. So does an Open without a Close,
// and the reader's end in the middle of a file.
TEST_P(ParsedTextReaderCases, AFileLeftInTheMiddleGivesWayToTheNext) {
  TempRoot root;
  const size_t blockSize = GetParam().blockSize;
  std::string large;
  for (int i = 0; large.size() < std::max<size_t>(200 * blockSize, 20000); ++i) large += "first," + std::to_string(i) + "\r\r\n";
  WriteBytes(root / "large.txt", large);
  std::string next;
  for (int i = 0; next.size() < 3 * blockSize + 100; ++i) next += "next," + std::to_string(i) + "\r\n";
  WriteBytes(root / "next.txt", next);

  for (const bool closeFirst : {true, false}) {
    Reader reader(Options());
    ASSERT_TRUE(reader.Open(root / "large.txt"));
    for (int i = 0; i < 5; ++i) ASSERT_NE(reader.Next(), nullptr);
    if (closeFirst) {
      reader.Close();
      EXPECT_FALSE(reader.IsOpen());
    }
    const std::string label = closeFirst ? "closed first" : "opened over it";
    ExpectTheTextReadersLines(reader, root / "next.txt", GetParam().lineSize, label);
    ExpectTheTextReadersLines(reader, root / "large.txt", GetParam().lineSize, label + ", then the first again");
    ASSERT_TRUE(reader.Open(root / "large.txt"));
    ASSERT_NE(reader.Next(), nullptr);
  }  // destroyed in the middle of the file
}

// Calls after the end, or after a Close, give nothing and leave the last line given as it
// was: here a line the reader put together itself (a CR inside, no LF at the end), whose
// room a freed copy would hand to the next string of its size.
TEST_P(ParsedTextReaderCases, CallsAfterTheEndLeaveTheLastLineAsItWas) {
  TempRoot root;
  std::string bytes;
  while (bytes.size() < 5 * GetParam().blockSize + 100) bytes += "line,1\r\r\n";
  const std::string last = "last,\rline";
  WriteBytes(root / "a.txt", bytes + last);
  Reader reader(Options());
  for (const bool close : {false, true}) {
    ASSERT_TRUE(reader.Open(root / "a.txt"));
    const SeenLine* seen = nullptr;
    for (const SeenLine* line; (line = reader.Next()) != nullptr;) seen = line;
    ASSERT_NE(seen, nullptr);
    const std::string_view view = seen->view;
    const std::string text = seen->text;
    if (close) reader.Close();
    for (int call = 0; call < 3; ++call) EXPECT_EQ(reader.Next(), nullptr) << "call " << call;
    const std::vector<std::string> others(8, std::string(view.size() + platform::TextReader::kLinePadding, 'x'));
    EXPECT_EQ(Shown(view), Shown(text)) << (close ? "closed" : "at the end");
  }
}

// With no thread to be had (a user at the limit of its processes), the reader reads the
// file by itself. Limiting a user needs root: the limit does not hold for root itself.
TEST(ParsedTextReaderTest, ReadsAloneWhenNoThreadCanBeStarted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a limited user";
  TempRoot root;
  std::string bytes;
  for (int i = 0; bytes.size() < 100'000; ++i) bytes += "line," + std::to_string(i) + "\r\r\n";
  const std::string path = root / "large.txt";
  WriteBytes(path, bytes);
  ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
  const size_t lines = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kOtherUser = 65534;
    const rlimit one{1, 1};  // this process only
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) _exit(2);
    try {
      Reader reader({.blockSize = 4096, .lineSize = 256, .workers = 3});
      if (!reader.Open(path)) _exit(3);
      size_t read = 0;
      while (reader.Next() != nullptr) ++read;
      _exit(read == lines ? 0 : 4);
    } catch (...) {
      _exit(5);  // never back into the test program's own run
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the reader ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: cannot become the limited user, 3: cannot open, 4: lines lost, 5: thrown";
}

// The workers are counted from the processors the process may run on, not those the
// computer has: one usable processor leaves the reader alone.
TEST(ParsedTextReaderTest, CountsWorkersFromTheUsableProcessors) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned workers = platform::ReadAhead::DefaultWorkers();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(workers, 0u);
}

}  // namespace
