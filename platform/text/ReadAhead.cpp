#include "platform/text/ReadAhead.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/text/TextStream.h"

namespace platform {
namespace {

// Reads up to `size` bytes at `offset`, going on after a short read; the count, or -1
// with errno.
ssize_t ReadAt(int fd, char* into, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, into + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

ReadAhead::ReadAhead(Options options) : options_(options), slots_(2 + 2 * size_t{options.workers}) {}

ReadAhead::~ReadAhead() { Close(); }

unsigned ReadAhead::DefaultWorkers() {
  cpu_set_t usable;
  const unsigned processors = ::sched_getaffinity(0, sizeof usable, &usable) == 0
                                  ? static_cast<unsigned>(CPU_COUNT(&usable))
                                  : std::thread::hardware_concurrency();
  return processors <= 1 ? 0 : std::min(processors - 1, 6u);
}

bool ReadAhead::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  openFailed_ = fd_ < 0;
  readError_ = 0;
  nextTaken_ = 0;
  taken_ = previous_ = -1;
  ended_ = joinLast_ = false;
  joining_.clear();
  stopping_ = false;
  nextBlock_ = 0;
  lastBlock_ = UINT64_MAX;
  for (Slot& slot : slots_) slot.state = State::kFree;
  Opened();
  if (fd_ < 0) return false;
  // A file of a few blocks is read faster than threads start.
  struct stat file {};
  const bool large = ::fstat(fd_, &file) == 0 && static_cast<uint64_t>(file.st_size) > 2 * options_.blockSize;
  for (unsigned i = 0; large && i < options_.workers; ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the workers started, or the reader alone, read it all
    }
  }
  return true;
}

void ReadAhead::Close() {
  StopWorkers();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  Closed();
}

void ReadAhead::StopWorkers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  slotFreed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

int ReadAhead::DoneSlot(uint64_t block) const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].state == State::kDone && slots_[i].block == block) return static_cast<int>(i);
  }
  return -1;
}

int ReadAhead::FreeSlot() const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].state == State::kFree) return static_cast<int>(i);
  }
  return -1;
}

void ReadAhead::Work() {
  for (;;) {
    int index;
    {
      std::unique_lock lock(mutex_);
      slotFreed_.wait(lock, [this] { return stopping_ || nextBlock_ > lastBlock_ || FreeSlot() >= 0; });
      if (stopping_ || nextBlock_ > lastBlock_) return;
      index = FreeSlot();
      Slot& slot = slots_[static_cast<size_t>(index)];
      slot.state = State::kWorking;
      slot.block = nextBlock_++;
    }
    ReadAndWorkOn(static_cast<size_t>(index));
    bool wake;
    bool last;
    {
      const std::lock_guard lock(mutex_);
      Slot& slot = slots_[static_cast<size_t>(index)];
      slot.state = State::kDone;
      last = slot.last && slot.block < lastBlock_;
      if (last) lastBlock_ = slot.block;
      wake = readerWaits_;
    }
    if (wake) blockDone_.notify_one();
    if (last) slotFreed_.notify_all();  // the workers waiting for a slot have no block left
  }
}

void ReadAhead::ReadAndWorkOn(size_t index) {
  Slot& slot = slots_[index];
  if (!slot.bytes) slot.bytes.reset(new char[options_.blockSize + TextReader::kLinePadding]());
  char* bytes = slot.bytes.get();
  const ssize_t n = ReadAt(fd_, bytes, options_.blockSize, static_cast<off_t>(slot.block * options_.blockSize));
  slot.readError = n < 0 ? errno : 0;
  const size_t read = n < 0 ? 0 : static_cast<size_t>(n);
  slot.size = TextLength(bytes, read);
  slot.last = n < 0 || read < options_.blockSize || slot.size < read;
  const void* firstLf = std::memchr(bytes, '\n', slot.size);
  slot.linesBegin = slot.linesEnd = 0;
  if (firstLf != nullptr) {
    // Block 0 begins with a line; any other may begin inside one, which ends at its first LF.
    slot.linesBegin = slot.block == 0 ? 0 : static_cast<size_t>(static_cast<const char*>(firstLf) - bytes) + 1;
    slot.linesEnd = static_cast<size_t>(static_cast<const char*>(::memrchr(bytes, '\n', slot.size)) - bytes) + 1;
  }
  WorkOn(index, bytes, slot.linesBegin, slot.linesEnd);
}

int ReadAhead::NextBlock() {
  if (Finished()) return -1;
  ++steps_;
  if (joinLast_) {
    // The file's last line, without a LF at its end.
    Join(true);
    ended_ = true;
    return -1;
  }
  std::unique_lock lock(mutex_);
  const bool freed = previous_ >= 0;
  if (freed) slots_[static_cast<size_t>(previous_)].state = State::kFree;
  previous_ = taken_;
  if (workers_.empty()) {
    // No one reads ahead: the reader reads the next block itself.
    const int index = FreeSlot();
    Slot& slot = slots_[static_cast<size_t>(index)];
    slot.state = State::kWorking;
    slot.block = nextTaken_;
    lock.unlock();
    ReadAndWorkOn(static_cast<size_t>(index));
    lock.lock();
    slot.state = State::kDone;
  } else if (freed) {
    slotFreed_.notify_one();
  }
  readerWaits_ = true;
  blockDone_.wait(lock, [this] { return DoneSlot(nextTaken_) >= 0; });
  readerWaits_ = false;
  taken_ = DoneSlot(nextTaken_++);
  Slot& slot = slots_[static_cast<size_t>(taken_)];
  slot.state = State::kTaken;
  lock.unlock();

  const char* bytes = slot.bytes.get();
  if (slot.readError != 0) {
    // As a text stream reads it: the line begun before the failed read is the last one.
    readError_ = slot.readError;
    Join(true);
    ended_ = true;
    return -1;
  }
  // The line that crossed into this block ends at its first LF; without one, it goes on.
  joining_.append(bytes, slot.HasLf() ? slot.linesBegin : slot.size);
  Join(slot.HasLf());
  joining_.append(bytes + slot.linesEnd, slot.HasLf() ? slot.size - slot.linesEnd : 0);
  joinLast_ = slot.last;
  return taken_;
}

void ReadAhead::Join(bool all) {
  std::string& joined = joined_[steps_ % 2];
  joined.clear();
  size_t size = joining_.size();
  if (!all) {
    // A long line's whole pieces, so that a line without end is not gathered whole.
    if (size < 2 * options_.blockSize) return;
    size = WholeLinesLength(joining_.data(), size, options_.lineSize);
    if (size == 0) {
      // Not one whole piece yet: only its CR bytes, which no line keeps, can go.
      joining_.erase(std::remove(joining_.begin(), joining_.end(), '\r'), joining_.end());
      return;
    }
  }
  if (size == 0) return;
  joined.assign(joining_, 0, size);
  joining_.erase(0, size);
  joined.resize(size + TextReader::kLinePadding);
  WorkOnJoined(joined.data(), size);
}

}  // namespace platform

