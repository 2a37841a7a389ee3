#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "monitor/JobRecord.h"
#include "platform/text/ParsedTextReader.h"

// One data-file line as the reader's workers parse it: the record's members as far as the
// reading steps got, the names as places in the line. Kept small, since every line passes
// from a worker to the reader.
struct ParsedDataLine {
  enum Reached : uint8_t { kNothing, kTime, kPrinterName, kMachineName, kUserName, kPages, kAll };
  struct Name {
    uint8_t at = 0;  // a line holds at most 255 characters
    uint8_t length = 0;
  };

  const char* line = nullptr;
  int32_t jobId = -1;
  int32_t pages = 0;
  int32_t printed = 0;
  uint16_t stamp[6] = {};  // year, month, day, hour, minute, second
  Name names[3];           // printer, machine, user
  Reached reached = kNothing;  // the members of this step and the ones before it were set
};

// A data file read record by record into one record, each line read as a text stream reads
// it (at most 255 characters, through the LF) and parsed ahead of the caller. The record's
// names view the reader's bytes, or its own copies of them once those bytes are given up:
// they stay valid while the reader lives, whatever it reads and opens next.
class DataFileReader {
 public:
  explicit DataFileReader(DataRecord& record, platform::ReadAhead::Options options = {});

  // False, with the last error set, when the file cannot be opened for reading.
  bool Open(const std::string& path) { return lines_.Open(path); }
  void Close() { lines_.Close(); }
  bool IsOpen() const { return lines_.IsOpen(); }
  bool OpenFailed() const { return lines_.OpenFailed(); }
  // Why a read failed, so that the records given were not the whole file; 0 when none did.
  int ReadError() const { return lines_.ReadError(); }

  // Reads the next line into the record: its job id -1 when the line is no valid record,
  // and the members that the reading steps reached before they stopped set; the others keep
  // their values. False at the end of the file (or 0x1A) and after a read error.
  bool ReadNext();

 private:
  // Copies the record's names into the reader's own strings, where they stay until a later
  // line reaches them.
  void KeepNames();

  DataRecord& record_;
  std::array<std::string, 3> kept_;  // names kept over lines that did not reach them
  platform::ParsedTextReader<ParsedDataLine> lines_;
};
