#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Files as text streams, with the rules the data files and the log were made with:
// writing turns every LF into CR LF and appends at the file's end; reading drops every CR
// byte and takes a byte 0x1A as the end of the file.
namespace platform {

// Appends text to the file, creating it when missing (writable as its folder, so that any
// user who may write the folder may rewrite it), under an advisory lock on the file itself
// (so that appenders of other computers to a shared folder take turns). False, with
// the last error set, when the file cannot be opened or locked, or when a write fails; then
// the file is cut back to its length before the text, so no part of it stays behind.
bool AppendText(const std::string& path, std::string_view text);

// The size in bytes of a file that can be opened for reading; none, with the last error set,
// when it cannot.
std::optional<int64_t> ReadableFileSize(const std::string& path);

// Replaces a file with new text in one atomic step, so that the file is at every moment
// wholly the old one or wholly the new one, a crash included: the new text goes into a
// temporary file of a unique name beside it, which is synced and then renamed over it. From
// LockTarget until the rename the file's own lock, the one AppendText takes, is held, so that
// no line appended meanwhile (by another computer on a shared folder) goes down with the old
// file; an appender that waited finds the new file under the name. A rewrite that is not
// replaced removes its temporary file.
class TextFileRewrite {
 public:
  TextFileRewrite() = default;
  ~TextFileRewrite();
  TextFileRewrite(const TextFileRewrite&) = delete;
  TextFileRewrite& operator=(const TextFileRewrite&) = delete;

  // Makes the temporary file, empty, in the folder: its name is the prefix and a unique
  // ending. False, with the last error set, when it cannot be made.
  bool CreateTemporary(const std::string& folder, const std::string& prefix);
  // Takes the lock of the file to be replaced, waiting while an appender holds it. False,
  // with the last error set, when the file cannot be opened for writing or locked.
  bool LockTarget(const std::string& path);
  // Adds text to the new content, every LF as CR LF. A failed write shows in Replace.
  void Write(std::string_view text);
  // Writes out the rest, syncs the temporary file, gives it the permissions of the file it
  // replaces, renames it over that file and syncs the folder. True once the file is
  // replaced, whether or not the folder's sync then worked (FolderSyncError). False, with
  // the last error set, when the file could not be replaced: the temporary file is gone all
  // the same and the file is as it was.
  bool Replace();
  // Why the folder could not be synced after the last Replace had replaced the file (errno):
  // the new text is in place but perhaps not yet on the disk. 0 when it was synced.
  int FolderSyncError() const { return folderSyncError_; }
  // Gives the rewrite up: removes the temporary file and releases the lock.
  void Abandon();

 private:
  void Flush();

  std::string folder_;
  std::string tempPath_;
  std::string target_;
  int tempFd_ = -1;
  int lockFd_ = -1;
  unsigned targetMode_ = 0;
  int error_ = 0;  // the reason of the first failed write
  int folderSyncError_ = 0;
  std::string pending_;
};

// How many of the bytes are text: those before the first 0x1A, which ends a file read as
// text.
size_t TextLength(const char* bytes, size_t size);

// Of bytes that begin where a line, or a piece of a long one, begins for a TextReader that
// reads lines of at most lineSize - 1 characters: how many from the front hold only whole
// lines and pieces, so that the rest begins where such a reader would begin a line. 0 when
// they hold none.
size_t WholeLinesLength(const char* bytes, size_t size, size_t lineSize);

class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // False, with the last error set, when the file cannot be opened for reading.
  bool Open(const std::string& path);
  // Reads these bytes as a file that holds them and ends behind them (they hold no 0x1A).
  // They are read, and changed, in place: kLinePadding bytes behind them must be there too,
  // and all of them must stay until the reader is opened again.
  void OpenBytes(char* bytes, size_t size);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // The last Open failed.
  bool OpenFailed() const { return openFailed_; }
  // Why a read since the last Open failed (errno), so that the lines read were not the whole
  // file; 0 when none did.
  int ReadError() const { return readError_; }

  // Reads the next line as fgets would: at most size - 1 characters (CR bytes dropped and
  // not counted), up to and including the LF, zero-terminated. A longer line comes in
  // pieces. False at the end of the file (or 0x1A) and on a read error.
  bool ReadLine(char* line, size_t size);
  // The same line as ReadLine with a buffer of `size` gives, as a view that stays valid
  // until the next read: a line that lies whole in the reader's block (with no CR byte but
  // those before its LF) is not copied at all, so that a pass over a large file costs
  // little more than finding its line ends. The kLinePadding bytes behind the view may be
  // read too (their values are of no meaning), so that a parser may take whole words.
  bool ReadLineInPlace(std::string_view& line, size_t size);
  // Reading bytes given to OpenBytes: where the next line begins among them.
  size_t Offset() const { return begin_; }
  static constexpr size_t kLinePadding = 64;

 private:
  static constexpr size_t kBlockSize = 128 * 1024;

  bool Fill();
  size_t ReadLineInto(char* line, size_t size);

  int fd_ = -1;
  bool ended_ = false;  // nothing more comes from the file: its end, a read error or 0x1A
  char* block_ = nullptr;  // the bytes being read: the reader's own, or those of OpenBytes
  bool openFailed_ = false;
  int readError_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  std::unique_ptr<char[]> buffer_;  // made at the first Open
  std::string pieced_;  // a line that ReadLineInPlace had to put together
};

}  // namespace platform
