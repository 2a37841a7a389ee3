/*
 * Checks text file helpers. AppendText appends with each LF written as CR LF, leaves any existing
 * CR, and keeps lines of concurrent writers whole. TextReader reads a file as text: it drops every
 * CR byte, treats 0x1A as the end of the file, and splits a line longer than the caller's buffer
 * into pieces. ReadLineInPlace gives the same lines ReadLine copies. ReadAllLines and the file
 * helpers wrap the reader and raw byte access for the checks.
 */
#include "platform/TextStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <random>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "support/TempRoot.h"

namespace {

// Reads the whole file in binary mode, so CR bytes come back exactly as written.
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
  // The LF becomes CR LF and the CR before it is kept, giving "\r\r\n".
  ASSERT_TRUE(platform::AppendText(path, "a,1\r\n"));
  ASSERT_TRUE(platform::AppendText(path, "b\nc"));
  EXPECT_EQ(FileBytes(path), "a,1\r\r\nb\r\nc");
}

TEST(AppendTextTest, FailsWithTheReasonInTheLastError) {
  TempRoot root;
  // Cleared first so ENOENT can only have come from AppendText.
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
      // Each line is a digit plus 2000 copies of one letter, 2001 bytes. A write split between
      // writers would show a foreign letter or a wrong length.
      const std::string body(2000, static_cast<char>('a' + w));
      for (int i = 0; i < kLines; ++i) platform::AppendText(path, std::to_string(w) + body + "\n");
    });
  }
  for (auto& t : writers) t.join();

  const std::string bytes = FileBytes(path);
  int lines = 0;
  // Every byte must belong to a CR LF-ended line, so a trailing partial line fails the npos check.
  for (size_t begin = 0; begin < bytes.size(); ++lines) {
    const size_t end = bytes.find("\r\n", begin);
    ASSERT_NE(end, std::string::npos);
    const std::string line = bytes.substr(begin, end - begin);
    ASSERT_EQ(line.size(), 2001u);
    // A single digit suffices because kWriters is 8.
    const int w = line[0] - '0';
    ASSERT_EQ(line.substr(1), std::string(2000, static_cast<char>('a' + w)));
    begin = end + 2;
  }
  EXPECT_EQ(lines, kWriters * kLines);
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class TextReaderCases : public testing::TestWithParam<ReadCase> {};

TEST_P(TextReaderCases, GivesTheLinesAFileReadAsTextHolds) {
  TempRoot root;
  const std::string path = root / "in.dat";
  WriteBytes(path, GetParam().bytes);
  EXPECT_EQ(ReadAllLines(path), GetParam().lines);
}

// With the 256-byte buffer, 300 x's give 255 then 45 plus LF. Exactly 255 x's fill a piece, and
// the LF then comes alone. In 254 x's, CR, "yz", the CR is dropped, so y completes the 255-byte
// piece and "z\n" follows.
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
    // The i % 7 dashes vary line lengths, so block boundaries fall at different offsets, including
    // between the CR bytes and the LF.
    const std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 7), '-');
    bytes += line + "\r\r\n";
    expected.push_back(line + "\n");
  }
  WriteBytes(path, bytes);
  EXPECT_EQ(ReadAllLines(path), expected);
}

TEST(TextReaderTest, ReopenedAfterTheEndByteReadsTheNextFile) {
  TempRoot root;
  // The bytes after 0x1A are never read. Opening b.dat on the same reader must clear that end
  // state.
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
  // An unopened reader gives no lines.
  EXPECT_FALSE(reader.ReadLine(line, sizeof line));
}

// Lines in place are the lines ReadLine copies, for any buffer size: over random bytes
// rich in CR, LF, 0x1A and zero bytes, with lines short and long, across the reader's
// blocks.
TEST(TextReaderTest, LinesInPlaceAreTheLinesReadLineGives) {
  TempRoot root;
  // Fixed seed, so every run reads the same files.
  std::mt19937 random(255);
  const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // Weighted to CR and LF. The range up to sizeof - 2 covers all 11 bytes, including the embedded
  // zero, but not the terminator.
  static const char kBytes[] = "\r\r\r\n\n\n\0ab,9";
  // Edge files: empty, lone CR, lone LF, a CR LF pair, a line longer than 256, a trailing CR, and
  // the end byte alone.
  std::vector<std::string> files{"", "\r", "\n", "\r\r\n", std::string(300, 'x'), "ab\r", "\x1a"};
  for (int f = 0; f < 4; ++f) {
    std::string bytes;
    // The first random file is 400000 bytes to span many reader blocks; the others are 3000.
    while (bytes.size() < (f == 0 ? 400'000u : 3'000u)) {
      // Runs of up to 80 or up to 600 letters, so some lines exceed every buffer size tried.
      bytes.append(static_cast<size_t>(pick(0, pick(0, 1) == 0 ? 80 : 600)), static_cast<char>('A' + f));
      bytes += kBytes[pick(0, sizeof kBytes - 2)];
    }
    // The second random file gets an end byte halfway, so the rest must never be read.
    if (f == 1) bytes.insert(bytes.size() / 2, 1, '\x1a');
    files.push_back(bytes);
  }
  for (size_t n = 0; n < files.size(); ++n) {
    const std::string path = root / "random.dat";
    WriteBytes(path, files[n]);
    // With size 0 no line can satisfy line.size() < size, so both reads must return false on the
    // first call.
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
        // The terminator sits exactly at the in-place length, so zero bytes inside a line count
        // toward it.
        ASSERT_EQ(buffer[line.size()], '\0');
        ASSERT_EQ(std::string(buffer.data(), line.size()), std::string(line)) << "file " << n << " size " << size << " call " << call;
      }
    }
  }
}

}  // namespace
