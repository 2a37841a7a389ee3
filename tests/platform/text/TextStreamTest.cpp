#include "platform/text/TextStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/FileSearch.h"
#include "support/FileSizeLimit.h"
#include "support/ModalAnswerer.h"
#include "support/TempRoot.h"
#include "support/WithoutFileAccessOverride.h"

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every line the reader gives for the file, read through a buffer of the given size.
std::vector<std::string> ReadAllLines(const std::string& path, size_t bufferSize = 256) {
  platform::TextReader reader;
  EXPECT_TRUE(reader.Open(path));
  std::vector<std::string> lines;
  std::vector<char> buffer(bufferSize);
  while (reader.ReadLine(buffer.data(), buffer.size())) lines.emplace_back(buffer.data());
  return lines;
}

TEST(AppendTextTest, TurnsEachLfIntoCrLfAndAppendsAtTheEnd) {
  TempRoot root;
  const std::string path = root / "data.dat";
  ASSERT_TRUE(platform::AppendText(path, "a,1\r\n"));
  ASSERT_TRUE(platform::AppendText(path, "b\nc"));
  EXPECT_EQ(FileBytes(path), "a,1\r\r\nb\r\nc");
}

TEST(AppendTextTest, FailsWithTheReasonInTheLastError) {
  TempRoot root;
  errno = 0;
  EXPECT_FALSE(platform::AppendText(root / "missing/data.dat", "x\n"));
  EXPECT_EQ(errno, ENOENT);
}

// Lines appended at the same time by several writers must each stay whole.
TEST(AppendTextTest, LinesOfConcurrentWritersNeverInterleave) {
  TempRoot root;
  const std::string path = root / "shared.dat";
  constexpr int kWriters = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const std::string body(2000, static_cast<char>('a' + w));
      for (int i = 0; i < kLines; ++i) platform::AppendText(path, std::to_string(w) + body + "\n");
    });
  }
  for (auto& t : writers) t.join();

  const std::string bytes = FileBytes(path);
  int lines = 0;
  for (size_t begin = 0; begin < bytes.size(); ++lines) {
    const size_t end = bytes.find("\r\n", begin);
    ASSERT_NE(end, std::string::npos);
    const std::string line = bytes.substr(begin, end - begin);
    ASSERT_EQ(line.size(), 2001u);
    const int w = line[0] - '0';
    ASSERT_EQ(line.substr(1), std::string(2000, static_cast<char>('a' + w)));
    begin = end + 2;
  }
  EXPECT_EQ(lines, kWriters * kLines);
}

// Whoever of a shared folder's users deletes older records rewrites every data file: a file
// that AppendText makes can be written by whoever may write its folder, whatever the umask;
// a file that is there already keeps its mode.
struct MadeModeCase {
  const char* name;
  mode_t folder;
  mode_t umask;
  std::optional<mode_t> existing;  // the mode of a file there before the append
  mode_t file;
};

void PrintTo(const MadeModeCase& c, std::ostream* out) { *out << c.name; }

class AppendTextModeTest : public testing::TestWithParam<MadeModeCase> {};

TEST_P(AppendTextModeTest, AFileItMakesIsWritableAsItsFolder) {
  const MadeModeCase& c = GetParam();
  TempRoot root;
  const std::string folder = root / "data";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);  // the set-group-ID bit too, which mkdir drops
  const std::string path = folder + "/PrintData_alice.dat";
  if (c.existing) {
    WriteBytes(path, "1\r\r\n");
    ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
  }
  const mode_t previous = ::umask(c.umask);
  const bool appended = platform::AppendText(path, "2\r\n");
  ::umask(previous);
  ASSERT_TRUE(appended);
  struct stat file {};
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, c.file) << std::oct << (file.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, AppendTextModeTest,
    testing::Values(MadeModeCase{"OwnFolder", 0755, 022, std::nullopt, 0644},
                    MadeModeCase{"GroupFolder", 02775, 022, std::nullopt, 0664},
                    MadeModeCase{"EveryonesFolder", 0777, 022, std::nullopt, 0666},
                    MadeModeCase{"GroupFolderStrictUmask", 02775, 077, std::nullopt, 0664},
                    MadeModeCase{"FileThereAlready", 02775, 022, 0600, 0600}),
    [](const testing::TestParamInfo<MadeModeCase>& param) { return param.param.name; });

struct FailedWriteCase {
  const char* name;
  size_t room;  // bytes the file may still grow by
};

void PrintTo(const FailedWriteCase& c, std::ostream* out) { *out << c.name; }

class AppendTextFailureTest : public testing::TestWithParam<FailedWriteCase> {};

// A full disk, a quota or a size limit: the line is either whole in the file or not there
// at all, and the caller learns why.
TEST_P(AppendTextFailureTest, LeavesNothingOfTheLineAndGivesTheReason) {
  TempRoot root;
  const std::string path = root / "data.dat";
  const std::string before = "1,20060305090401,P,M,U,3,3\r\r\n";
  WriteBytes(path, before);
  bool appended = true;
  int reason = 0;
  {
    const FileSizeLimit limit(before.size() + GetParam().room);
    errno = 0;
    appended = platform::AppendText(path, "2,20060305090402,P,M,U,3,3\r\n");
    reason = errno;
  }
  EXPECT_FALSE(appended);
  EXPECT_EQ(reason, EFBIG);
  EXPECT_EQ(FileBytes(path), before);
  ASSERT_TRUE(platform::AppendText(path, "3\n"));  // the next line starts on a line of its own
  EXPECT_EQ(FileBytes(path), before + "3\r\n");
}

INSTANTIATE_TEST_SUITE_P(Writes, AppendTextFailureTest,
                         testing::Values(FailedWriteCase{"ShortWriteThenFailure", 10},
                                         FailedWriteCase{"NothingFits", 0}),
                         [](const testing::TestParamInfo<FailedWriteCase>& param) { return param.param.name; });

// Another appender's hold on the file, as a second computer on a shared folder would take:
// an open-file-description lock through a descriptor of its own.
class FileLockHold {
 public:
  explicit FileLockHold(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  ~FileLockHold() { Release(); }
  FileLockHold(const FileLockHold&) = delete;
  FileLockHold& operator=(const FileLockHold&) = delete;
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// True once the kernel lists a waiter for a lock on the file at path (/proc/locks marks
// a blocked request with "->"), within the time-out.
bool SomeoneWaitsForTheLock(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return false;
  const std::string inode = ":" + std::to_string(file.st_ino) + " ";
  return ServiceEventsUntil([&] {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    return false;
  });
}

TEST(AppendTextTest, WaitsWhileAnotherAppenderHoldsTheFile) {
  TempRoot root;
  const std::string path = root / "shared.dat";
  WriteBytes(path, "a\r\n");
  FileLockHold other(path);
  std::atomic<bool> returned{false};
  std::thread appender([&] {
    EXPECT_TRUE(platform::AppendText(path, "b\n"));
    returned = true;
  });
  EXPECT_TRUE(SomeoneWaitsForTheLock(path));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(FileBytes(path), "a\r\n");
  other.Release();
  appender.join();
  EXPECT_EQ(FileBytes(path), "a\r\nb\r\n");
}

// A rewrite replaces the file by rename while an appender waits for its lock: the line goes
// into the new file, not into the old one that nobody will read again.
TEST(AppendTextTest, AFileReplacedWhileWaitingIsOpenedAgain) {
  TempRoot root;
  const std::string path = root / "data.dat";
  const std::string old = root / "old.dat";
  WriteBytes(path, "old\r\n");
  FileLockHold rewriter(path);
  std::thread appender([&] { EXPECT_TRUE(platform::AppendText(path, "line\n")); });
  EXPECT_TRUE(SomeoneWaitsForTheLock(path));
  std::filesystem::rename(path, old);  // keeps the old file to look at afterwards
  WriteBytes(root / "new.dat", "new\r\n");
  std::filesystem::rename(root / "new.dat", path);
  rewriter.Release();
  appender.join();
  EXPECT_EQ(FileBytes(path), "new\r\nline\r\n");
  EXPECT_EQ(FileBytes(old), "old\r\n");
}

// Once the rename has replaced the file, a folder that cannot be synced afterwards leaves it
// replaced: the rewrite says so, and why the folder is not synced. A folder that may be
// written and searched but not read is one (its sync needs it opened for reading).
struct FolderSyncCase {
  const char* name;
  mode_t folder;
  int syncError;
};

void PrintTo(const FolderSyncCase& c, std::ostream* out) { *out << c.name; }

class TextFileRewriteSyncTest : public testing::TestWithParam<FolderSyncCase> {};

TEST_P(TextFileRewriteSyncTest, TheFileIsReplacedWhetherOrNotTheFolderSyncs) {
  TempRoot root;
  const std::string folder = root / "data";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/PrintData_alice.dat";
  WriteBytes(path, "old\r\n");
  ASSERT_EQ(::chmod(folder.c_str(), GetParam().folder), 0);
  bool replaced = false;
  int syncError = -1;
  {
    const WithoutFileAccessOverride asItsOwner;  // root would read the folder whatever its mode
    platform::TextFileRewrite rewrite;
    ASSERT_TRUE(rewrite.CreateTemporary(folder, "prn"));
    ASSERT_TRUE(rewrite.LockTarget(path));
    rewrite.Write("new\n");
    replaced = rewrite.Replace();
    syncError = rewrite.FolderSyncError();
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(syncError, GetParam().syncError);
  EXPECT_EQ(FileBytes(path), "new\r\n");
  EXPECT_EQ(platform::FindFiles(folder, "*"), std::vector<std::string>{"PrintData_alice.dat"});
}

INSTANTIATE_TEST_SUITE_P(Folders, TextFileRewriteSyncTest,
                         testing::Values(FolderSyncCase{"Synced", 0700, 0},
                                         FolderSyncCase{"CannotBeRead", 0300, EACCES}),
                         [](const testing::TestParamInfo<FolderSyncCase>& param) { return param.param.name; });

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class TextReaderCases : public testing::TestWithParam<ReadCase> {};

TEST_P(TextReaderCases, GivesTheLinesAFileReadAsTextHolds) {
  TempRoot root;
  const std::string path = root / "in.dat";
  WriteBytes(path, GetParam().bytes);
  EXPECT_EQ(ReadAllLines(path), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TextReaderCases,
    testing::Values(
        ReadCase{"CrBytesDropped", "ab\r\r\ncd\r\n", {"ab\n", "cd\n"}},
        ReadCase{"CrInsideALineDropped", "a\rb\n", {"ab\n"}},
        ReadCase{"NoFinalLineBreak", "ab\ncd", {"ab\n", "cd"}},
        ReadCase{"Empty", "", {}},
        ReadCase{"OnlyCrBytes", "\r\r\r", {}},
        ReadCase{"EndByteFirst", "\x1a" "ab\n", {}},
        ReadCase{"EndByteInsideALine", "ab\ncd\x1a" "ef\n", {"ab\n", "cd"}},
        ReadCase{"EmptyLines", "\n\r\n", {"\n", "\n"}},
        ReadCase{"LongLineInPieces", std::string(300, 'x') + "\r\r\n", {std::string(255, 'x'), std::string(45, 'x') + "\n"}},
        ReadCase{"LineOfExactlyTheBufferFillsItThenTheLf", std::string(255, 'x') + "\n", {std::string(255, 'x'), "\n"}},
        ReadCase{"CrNotCountedInThePiece",
                 std::string(254, 'x') + "\ryz\n",
                 {std::string(254, 'x') + "y", "z\n"}}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

// The reader fills its own buffer in large blocks: lines, and CR LF pairs, that straddle
// two blocks must come out whole.
TEST(TextReaderTest, LinesAcrossBufferBoundariesComeOutWhole) {
  TempRoot root;
  const std::string path = root / "big.dat";
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 30000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 7), '-');
    bytes += line + "\r\r\n";
    expected.push_back(line + "\n");
  }
  WriteBytes(path, bytes);
  EXPECT_EQ(ReadAllLines(path), expected);
}

TEST(TextReaderTest, ReopenedAfterTheEndByteReadsTheNextFile) {
  TempRoot root;
  WriteBytes(root / "a.dat", "a\n\x1a" "hidden\n");
  WriteBytes(root / "b.dat", "b1\nb2\n");
  platform::TextReader reader;
  char line[256];
  ASSERT_TRUE(reader.Open(root / "a.dat"));
  ASSERT_TRUE(reader.ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "a\n");
  EXPECT_FALSE(reader.ReadLine(line, sizeof line));

  ASSERT_TRUE(reader.Open(root / "b.dat"));
  std::vector<std::string> lines;
  while (reader.ReadLine(line, sizeof line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"b1\n", "b2\n"}));
}

TEST(TextReaderTest, OpenFailsWithTheReasonInTheLastError) {
  TempRoot root;
  platform::TextReader reader;
  errno = 0;
  EXPECT_FALSE(reader.Open(root / "missing.dat"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(reader.IsOpen());
  char line[256];
  EXPECT_FALSE(reader.ReadLine(line, sizeof line));
}

// A read that fails is told apart from the end of the file, so that a caller does not take
// the lines read so far for the whole file.
TEST(TextReaderTest, AFailedReadIsToldApartFromTheEnd) {
  TempRoot root;
  platform::TextReader reader;
  char line[256];
  ASSERT_TRUE(reader.Open(root.path()));  // a folder opens, but cannot be read
  EXPECT_FALSE(reader.ReadLine(line, sizeof line));
  EXPECT_EQ(reader.ReadError(), EISDIR);
  EXPECT_FALSE(reader.OpenFailed());
  WriteBytes(root / "a.dat", "a\r\n");
  ASSERT_TRUE(reader.Open(root / "a.dat"));
  while (reader.ReadLine(line, sizeof line)) {
  }
  EXPECT_EQ(reader.ReadError(), 0);
  EXPECT_FALSE(reader.Open(root / "missing.dat"));
  EXPECT_TRUE(reader.OpenFailed());
}

// Lines in place are the lines ReadLine copies, for any buffer size: over random bytes
// rich in CR, LF, 0x1A and zero bytes, with lines short and long, across the reader's
// blocks.
TEST(TextReaderTest, LinesInPlaceAreTheLinesReadLineGives) {
  TempRoot root;
  std::mt19937 random(255);
  const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  static const char kBytes[] = "\r\r\r\n\n\n\0ab,9";
  std::vector<std::string> files{"", "\r", "\n", "\r\r\n", std::string(300, 'x'), "ab\r", "\x1a"};
  for (int f = 0; f < 4; ++f) {
    std::string bytes;
    while (bytes.size() < (f == 0 ? 400'000u : 3'000u)) {
      bytes.append(static_cast<size_t>(pick(0, pick(0, 1) == 0 ? 80 : 600)), static_cast<char>('A' + f));
      bytes += kBytes[pick(0, sizeof kBytes - 2)];
    }
    if (f == 1) bytes.insert(bytes.size() / 2, 1, '\x1a');
    files.push_back(bytes);
  }
  for (size_t n = 0; n < files.size(); ++n) {
    const std::string path = root / "random.dat";
    WriteBytes(path, files[n]);
    for (const size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{17}, size_t{256}}) {
      platform::TextReader copied;
      platform::TextReader inPlace;
      ASSERT_TRUE(copied.Open(path));
      ASSERT_TRUE(inPlace.Open(path));
      std::vector<char> buffer(size + 1, '\0');
      for (int call = 0;; ++call) {
        // The copy's length, zero bytes included: ReadLine leaves the rest of the buffer alone.
        std::fill(buffer.begin(), buffer.end(), '\x7f');
        const bool more = copied.ReadLine(buffer.data(), size);
        std::string_view line;
        ASSERT_EQ(inPlace.ReadLineInPlace(line, size), more) << "file " << n << " size " << size << " call " << call;
        if (!more) break;
        ASSERT_LT(line.size(), size);
        ASSERT_EQ(buffer[line.size()], '\0');
        ASSERT_EQ(std::string(buffer.data(), line.size()), std::string(line)) << "file " << n << " size " << size << " call " << call;
      }
    }
  }
}

}  // namespace
