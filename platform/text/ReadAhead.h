#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A text file read ahead of its reader: worker threads read blocks of it at once, each at
// its own place in the file, and work on the whole lines inside each block, while the
// reader takes the blocks in the file's order and puts together the lines that cross from
// one block into the next. A pass over a large file then costs little more than taking
// what the workers made, as long as processors are free.
namespace platform {

class ReadAhead {
 public:
  struct Options {
    size_t blockSize = 128 * 1024;
    // The lines as a TextReader with a buffer of this size gives them: longer ones come in
    // pieces.
    size_t lineSize = 256;
    // Threads that read and work on blocks; 0: the reader does it all itself. None are
    // started for a file of a few blocks.
    unsigned workers = DefaultWorkers();
  };

  explicit ReadAhead(Options options);
  virtual ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // False, with the last error set, when the file cannot be opened for reading.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Stops the workers, even in the middle of the file, and closes it; no more lines come.
  void Close();
  bool OpenFailed() const { return openFailed_; }
  // Why a read failed, so that the lines given were not the whole file; 0 when none did.
  // Known once NextBlock has told the end.
  int ReadError() const { return readError_; }

  // One less than the processors this process may run on, at most six: more read no
  // faster.
  static unsigned DefaultWorkers();

 protected:
  // On a worker thread (or the reader's own): what the whole lines bytes[begin, end) of the
  // slot's block become. Called for several slots at once, never twice at once for one.
  virtual void WorkOn(size_t slot, char* bytes, size_t begin, size_t end) = 0;
  // On the reader's thread: what lines put together from the ends of blocks become. The
  // bytes hold TextReader::kLinePadding more behind them, and stay until NextBlock has
  // been called twice more.
  virtual void WorkOnJoined(char* bytes, size_t size) = 0;
  // A file has been opened: nothing of the one before is taken any more. Called before any
  // of the new file is read, while the bytes of the one before are as they were.
  virtual void Opened() {}
  // The file has been closed and the workers have ended: nothing more is taken from it.
  virtual void Closed() {}

  // The reader's next step through the file, in its order: first the lines put together
  // from the ends of the blocks before (through WorkOnJoined, during this call), then those
  // of the slot given, when it is not -1; Finished tells when nothing follows. A slot's
  // bytes stay as they are until NextBlock has been called twice more, so that what the
  // caller kept of them may be copied out when it moves on.
  int NextBlock();
  // The file is closed, or NextBlock has told its end: there is no step left.
  bool Finished() const { return fd_ < 0 || ended_; }

  // Every slot the reader has: two, and two for each worker.
  size_t SlotCount() const { return slots_.size(); }

 private:
  enum class State { kFree, kWorking, kDone, kTaken };
  struct Slot {
    std::unique_ptr<char[]> bytes;  // blockSize, then TextReader::kLinePadding
    State state = State::kFree;
    uint64_t block = 0;    // its place in the file: block × blockSize
    size_t size = 0;       // the bytes that are text
    size_t linesBegin = 0; // the whole lines: after the first LF (all for block 0)...
    size_t linesEnd = 0;   // ...through the last LF; both 0 when there is no LF
    bool HasLf() const { return linesEnd != 0; }
    bool last = false;     // the file ends in it: a short block, 0x1A or a read error
    int readError = 0;
  };

  void Work();
  // Reads the slot's block and works on its whole lines.
  void ReadAndWorkOn(size_t index);
  int DoneSlot(uint64_t block) const;
  int FreeSlot() const;
  void StopWorkers();
  // Hands the joined bytes to WorkOnJoined: all of them, or, while a long line goes on,
  // its whole pieces only.
  void Join(bool all);

  const Options options_;
  std::vector<Slot> slots_;
  int fd_ = -1;
  bool openFailed_ = false;
  int readError_ = 0;

  // The reader's side.
  uint64_t nextTaken_ = 0;
  int taken_ = -1;
  int previous_ = -1;
  bool ended_ = false;      // the last block has been taken
  bool joinLast_ = false;   // the next step joins what is left: the end of the last line
  std::string joining_;     // the start of a line whose end is in a block not taken yet
  std::string joined_[2];   // what the last two steps handed to WorkOnJoined
  uint64_t steps_ = 0;

  // The workers' side, and the slots' states.
  std::mutex mutex_;
  std::condition_variable slotFreed_;  // for the workers
  std::condition_variable blockDone_;  // for the reader
  bool readerWaits_ = false;
  bool stopping_ = false;
  uint64_t nextBlock_ = 0;          // the next block a worker reads
  uint64_t lastBlock_ = UINT64_MAX; // the block the file ends in, once a worker found it
  std::vector<std::thread> workers_;
};

}  // namespace platform
