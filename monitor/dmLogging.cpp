#include "monitor/dmLogging.h"

#include <cstdio>

#include "platform/os/SystemTime.h"
#include "platform/text/TextStream.h"

TdmLog* dmLog = nullptr;

TdmLog::TdmLog(QObject* owner) : QObject(owner), lockEvent(std::make_unique<platform::TSimpleEvent>(false)) {
  lockEvent->SetEvent();
}

TdmLog::~TdmLog() = default;

uint32_t TdmLog::WriteLog(int code, char level, std::string text) {
  // The time of the call, so that a line that waited for the lock still carries it.
  const platform::SystemTime now = platform::LocalTime();
  if (!Admits(level)) return 0;

  // The line is "%s%c%4s%04d %s\n": the time as yyyymmddhhmm, the level, the tag made
  // exactly four characters long, the code, a blank and the text.
  const std::string tag = logTag.substr(0, 4);
  const auto head = [&](char* out, size_t size) {
    return std::snprintf(out, size, "%04u%02u%02u%02u%02u%c%4s%04d ", unsigned{now.year}, unsigned{now.month},
                         unsigned{now.day}, unsigned{now.hour}, unsigned{now.minute}, level, tag.c_str(), code);
  };
  std::string line(static_cast<size_t>(head(nullptr, 0)), '\0');
  head(line.data(), line.size() + 1);
  line += text;
  line += '\n';

  if (!platform::TakeServicingMessages(*lockEvent)) return 0;
  {
    // Released on every way out: a lock left taken would stop every thread's logging.
    const platform::SetOnExit release(*lockEvent);
    // A file that cannot be opened loses the line; the log reports nothing.
    platform::AppendText(fileName, line);
  }
  return platform::TickCount();
}
