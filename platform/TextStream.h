#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Files as text streams, with the rules the data files and the log were made with:
// writing turns every LF into CR LF and appends at the file's end; reading drops every CR
// byte and takes a byte 0x1A as the end of the file.
namespace platform {

// Appends text to the file, creating it when missing, under an advisory lock on the file
// itself (so that appenders of other computers to a shared folder take turns). False, with
// the last error set, when the file cannot be opened or locked, or when a write fails; then
// the file is cut back to its length before the text, so no part of it stays behind.
bool AppendText(const std::string& path, std::string_view text);

class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // False, with the last error set, when the file cannot be opened for reading.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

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
  static constexpr size_t kLinePadding = 64;

 private:
  static constexpr size_t kBlockSize = 128 * 1024;

  bool Fill();
  size_t ReadLineInto(char* line, size_t size);

  int fd_ = -1;
  bool ended_ = false;  // nothing more comes from the file: its end, a read error or 0x1A
  size_t begin_ = 0;
  size_t end_ = 0;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBlockSize + kLinePadding);
  std::string pieced_;  // a line that ReadLineInPlace had to put together
};

}  // namespace platform
