#include "platform/TextStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

bool NeedsAttention(char c) { return c == '\r' || c == '\n' || c == '\x1a'; }

// How many bytes from the start need no attention. Eight at a time while none of them
// lies below 0x1B (CR, LF and 0x1A all do), then byte by byte.
size_t PlainRun(const char* from, size_t count) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  size_t run = 0;
  for (; run + 8 <= count; run += 8) {
    uint64_t word;
    std::memcpy(&word, from + run, sizeof word);
    if (((word - kOnes * 0x1B) & ~word & kHighs) != 0) break;
  }
  while (run < count && !NeedsAttention(from[run])) ++run;
  return run;
}

}  // namespace

bool AppendText(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::string bytes;
  bytes.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  // One write, so that a line appended by another process never lands inside ours.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int savedErrno = errno;
  ::close(fd);
  errno = savedErrno;
  return true;
}

TextReader::~TextReader() { Close(); }

bool TextReader::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ended_ = false;
  begin_ = end_ = 0;
  return fd_ >= 0;
}

void TextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TextReader::Fill() {
  if (ended_ || fd_ < 0) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    begin_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }
}

bool TextReader::ReadLine(char* line, size_t size) {
  if (size == 0) return false;
  size_t length = 0;
  while (length + 1 < size) {
    if (begin_ == end_ && !Fill()) break;
    // Copy up to the next byte that needs attention (CR, LF, 0x1A) in one go.
    const char* from = buffer_ + begin_;
    size_t available = end_ - begin_;
    const size_t room = size - 1 - length;
    if (available > room) available = room;
    const size_t run = PlainRun(from, available);
    std::memcpy(line + length, from, run);
    length += run;
    begin_ += run;
    if (run < available) {
      const char c = from[run];
      if (c == '\x1a') {
        ended_ = true;
        begin_ = end_;
        break;
      }
      ++begin_;
      if (c == '\n') {
        line[length++] = '\n';
        break;
      }
      // CR: dropped.
    }
  }
  line[length] = '\0';
  return length > 0;
}

}  // namespace platform
