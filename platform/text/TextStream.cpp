#include "platform/text/TextStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/os/Folders.h"
#include "platform/text/ByteScan.h"

namespace platform {
namespace {

// How much of a rewrite's new content is gathered before it is written out.
constexpr size_t kPendingLimit = size_t{1} << 20;

// 0x1A needs no test here: a block read ends at it (Fill).
bool NeedsAttention(char c) { return c == '\r' || c == '\n'; }

// How many bytes from the start need no attention. Eight at a time while none of them
// lies below 0x0E (CR and LF both do), then byte by byte.
size_t PlainRun(const char* from, size_t count) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  size_t run = 0;
  for (; run + 8 <= count; run += 8) {
    uint64_t word;
    std::memcpy(&word, from + run, sizeof word);
    if (((word - kOnes * 0x0E) & ~word & kHighs) != 0) break;
  }
  while (run < count && !NeedsAttention(from[run])) ++run;
  return run;
}

// Opens the file and takes the file's own lock, waiting for it: an open-file-description
// lock, which unlike a classic fcntl lock is not dropped when another descriptor of the same
// file is closed elsewhere in this process (the reader's, say). A file that was replaced by
// rename while this waited (a rewrite of the whole file takes the same lock) is opened again,
// so that the caller works on the file that the path names now. Gives the descriptor and the
// file's length under the lock; -1 with errno on failure.
int OpenLocked(const std::string& path, int flags, off_t& length) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file, however long it grows
    int locked;
    while ((locked = ::fcntl(fd, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR) {
    }
    struct stat opened {};
    struct stat named {};
    if (locked != 0 || ::fstat(fd, &opened) != 0) {
      const int reason = errno;
      ::close(fd);
      errno = reason;
      return -1;
    }
    if (::stat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
      length = opened.st_size;
      return fd;
    }
    ::close(fd);
  }
}

// Adds the text as a text stream writes it: every LF becomes CR LF.
void AppendAsWritten(std::string& bytes, std::string_view text) {
  for (size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1)) {
    bytes.append(text.data(), lf);
    bytes += "\r\n";
  }
  bytes.append(text);
}

// Closes the descriptor, keeping errno as it was.
void CloseKeepingError(int& fd) {
  if (fd < 0) return;
  const int reason = errno;
  ::close(fd);
  fd = -1;
  errno = reason;
}

// Writes every byte, going on after a short write. False with errno when a write fails.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;  // no progress and no reason: a regular file never does this
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool AppendText(const std::string& path, std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 8);
  AppendAsWritten(bytes, text);
  // The data files of a shared folder are rewritten by whichever of its users deletes older
  // records: a file made here is writable for whoever may write its folder, whatever the umask.
  const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (made >= 0) {
    ::close(made);
    MakeWritableAsItsFolder(path);
  }
  off_t length = 0;
  const int fd = OpenLocked(path, O_WRONLY | O_CREAT | O_APPEND, length);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  const int reason = errno;
  if (!written) {
    // A part of the line left behind would be glued to the next line appended. Under the
    // lock nobody else has appended since, so cutting back to the old length removes only
    // our own bytes. Should the cut fail too, the write's error is still the one to report.
    [[maybe_unused]] const int cut = ::ftruncate(fd, length);
  }
  ::close(fd);  // drops the lock
  errno = reason;
  return written;
}

std::optional<int64_t> ReadableFileSize(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat file {};
  const bool known = ::fstat(fd, &file) == 0;
  CloseKeepingError(fd);
  if (!known) return std::nullopt;
  return int64_t{file.st_size};
}

TextFileRewrite::~TextFileRewrite() { Abandon(); }

bool TextFileRewrite::CreateTemporary(const std::string& folder, const std::string& prefix) {
  Abandon();
  std::string name = folder + "/" + prefix + "XXXXXX";
  tempFd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (tempFd_ < 0) return false;
  folder_ = folder;
  tempPath_ = name;
  error_ = 0;
  pending_.clear();
  return true;
}

bool TextFileRewrite::LockTarget(const std::string& path) {
  off_t length = 0;
  lockFd_ = OpenLocked(path, O_WRONLY, length);
  struct stat target {};
  if (lockFd_ < 0 || ::fstat(lockFd_, &target) != 0) {
    CloseKeepingError(lockFd_);
    return false;
  }
  target_ = path;
  targetMode_ = target.st_mode & 07777;
  return true;
}

void TextFileRewrite::Write(std::string_view text) {
  AppendAsWritten(pending_, text);
  if (pending_.size() >= kPendingLimit) Flush();
}

void TextFileRewrite::Flush() {
  if (error_ == 0 && !WriteAll(tempFd_, pending_)) error_ = errno;
  pending_.clear();
}

bool TextFileRewrite::Replace() {
  folderSyncError_ = 0;
  if (tempFd_ < 0 || lockFd_ < 0) {
    errno = EBADF;
    return false;
  }
  Flush();
  // The new content must be on the disk before its name is: a crash after the rename would
  // otherwise leave the file's name on an empty or partial file. It keeps the permissions
  // of the file it replaces, so that whoever could append to that one can append to it.
  if (error_ != 0 || ::fsync(tempFd_) != 0 || ::fchmod(tempFd_, static_cast<mode_t>(targetMode_)) != 0 ||
      ::close(std::exchange(tempFd_, -1)) != 0 || ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    if (error_ != 0) errno = error_;
    Abandon();
    return false;
  }
  tempPath_.clear();
  // The rename itself reaches the disk with the folder.
  int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folderSyncError_ = folder >= 0 && ::fsync(folder) == 0 ? 0 : errno;
  CloseKeepingError(folder);
  Abandon();  // releases the lock: a waiting appender now finds the new file under the name
  return true;
}

void TextFileRewrite::Abandon() {
  const int reason = errno;
  if (tempFd_ >= 0) ::close(tempFd_);
  tempFd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
  pending_.clear();
  errno = reason;
}

size_t TextLength(const char* bytes, size_t size) {
  const void* end = std::memchr(bytes, '\x1a', size);
  return end == nullptr ? size : static_cast<size_t>(static_cast<const char*>(end) - bytes);
}

size_t WholeLinesLength(const char* bytes, size_t size, size_t lineSize) {
  if (const void* lf = ::memrchr(bytes, '\n', size)) return static_cast<size_t>(static_cast<const char*>(lf) - bytes) + 1;
  // One long line: its pieces end after every lineSize - 1 characters, CR bytes not counted.
  const size_t piece = lineSize - 1;
  size_t whole = 0;
  size_t characters = 0;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != '\r' && ++characters % piece == 0) whole = i + 1;
  }
  return whole;
}

TextReader::~TextReader() { Close(); }

bool TextReader::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ended_ = false;
  openFailed_ = fd_ < 0;
  readError_ = 0;
  begin_ = end_ = 0;
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBlockSize + kLinePadding);
  block_ = buffer_.get();
  return fd_ >= 0;
}

void TextReader::OpenBytes(char* bytes, size_t size) {
  Close();
  ended_ = true;  // nothing comes after these bytes
  openFailed_ = false;
  readError_ = 0;
  block_ = bytes;
  begin_ = 0;
  end_ = size;
}

void TextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A byte 0x1A ends the file: the block is cut there and nothing more is read.
bool TextReader::Fill() {
  if (ended_ || fd_ < 0) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, block_, kBlockSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) readError_ = errno;
      ended_ = true;
      return false;
    }
    begin_ = 0;
    end_ = TextLength(block_, static_cast<size_t>(n));
    ended_ = end_ < static_cast<size_t>(n);
    return end_ > 0;
  }
}

bool TextReader::ReadLine(char* line, size_t size) { return size > 0 && ReadLineInto(line, size) > 0; }

// ReadLine's work: the length of the zero-terminated line it put into `line`.
size_t TextReader::ReadLineInto(char* line, size_t size) {
  size_t length = 0;
  while (length + 1 < size) {
    if (begin_ == end_ && !Fill()) break;
    // Copy up to the next CR or LF in one go.
    const char* from = block_ + begin_;
    size_t available = end_ - begin_;
    const size_t room = size - 1 - length;
    if (available > room) available = room;
    const size_t run = PlainRun(from, available);
    std::memcpy(line + length, from, run);
    length += run;
    begin_ += run;
    if (run < available) {
      const char c = from[run];
      ++begin_;
      if (c == '\n') {
        line[length++] = '\n';
        break;
      }
      // CR: dropped.
    }
  }
  line[length] = '\0';
  return length;
}

bool TextReader::ReadLineInPlace(std::string_view& line, size_t size) {
  if (size < 2) return false;  // no room for a character
  const size_t most = size - 1;  // characters in one piece
  char* from = block_ + begin_;
  const size_t available = end_ - begin_;
  const size_t window = available < most ? available : most;
  const size_t stop = platform::FindEither(from, window, '\r', '\n');
  if (stop == most) {
    // A piece of a long line, with no line end in it.
    line = std::string_view(from, most);
    begin_ += most;
    return true;
  }
  if (stop < window) {
    // The CR bytes before the LF are dropped: the LF takes the first one's place.
    size_t lf = stop;
    while (lf < available && from[lf] == '\r') ++lf;
    if (lf < available && from[lf] == '\n') {
      from[stop] = '\n';
      line = std::string_view(from, stop + 1);
      begin_ += lf + 1;
      return true;
    }
  }
  // A line across two blocks, with a CR inside it, or at the end of the file.
  pieced_.resize(size + kLinePadding);
  line = std::string_view(pieced_.data(), ReadLineInto(pieced_.data(), size));
  return !line.empty();
}

}  // namespace platform
