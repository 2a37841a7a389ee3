#include "platform/TextStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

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
    size_t run = 0;
    while (run < available && from[run] != '\r' && from[run] != '\n' && from[run] != '\x1a') ++run;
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
