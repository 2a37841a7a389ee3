#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/SystemTime.h"

// What a watcher hands to the data-file writer.
struct JobRecord {
  int32_t jobId = 0;
  platform::SystemTime added;  // local time at which the watcher stored the job
  std::string printerName;
  std::string machineName;  // two backslashes before the computer name
  std::string userName;
  int32_t totalPages = 0;    // -1 when never reported
  int32_t pagesPrinted = 0;  // -1 when never reported
  int32_t copies = 0;
};

// What one data-file line parses into. The names are views of text that someone else keeps:
// the reader's, while the record is its readRecord, until its next read.
struct DataRecord {
  int32_t jobId = -1;  // -1: the line last read is not a valid record
  platform::SystemTime time;
  std::string_view printerName;
  std::string_view machineName;
  std::string_view userName;
  int32_t pages = 0;    // total pages times copies
  int32_t printed = 0;  // pages printed times copies
};

// The data-file line of a record, as the text stream is given it (the stream makes its LF a
// CR LF, so that it ends CR CR LF on disk). A comma or control byte in a name becomes a blank,
// so that the line reads back with the same fields.
std::string DataLine(const DataRecord& record);
