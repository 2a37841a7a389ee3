#pragma once
#include <cstddef>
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

 private:
  bool Fill();

  int fd_ = -1;
  bool ended_ = false;
  size_t begin_ = 0;
  size_t end_ = 0;
  char buffer_[65536];
};

}  // namespace platform
