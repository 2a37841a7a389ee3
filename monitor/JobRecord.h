#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/SystemTime.h"

// A print job's fields as the spooler tells them: what a watcher is told of a job, keeps of
// it in its job table and hands to the data-file writer. A count not told stays -1, the
// copies 1.
struct JobFields {
  int32_t jobId = -1;
  std::string printerName;
  std::string machineName;  // two backslashes before the computer name
  std::string userName;
  int32_t pagesPrinted = -1;
  int32_t totalPages = -1;
  int32_t copies = 1;
};

// What a watcher hands to the data-file writer: a job of its table.
struct JobRecord : JobFields {
  platform::SystemTime added;  // local time at which the watcher stored the job
};

// What one data-file line parses into. The names are views of text that someone else keeps:
// the DataFileReader's that reads into the record, for as long as that reader lives.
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
