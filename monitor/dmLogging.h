#pragma once
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "monitor/LogCodes.h"
#include "platform/os/SimpleEvent.h"

// The diagnostic log: numbered trace ('D') and error ('E') lines appended to a text file,
// whole lines under a lock of the log's own.
class TdmLog : public QObject {
 public:
  explicit TdmLog(QObject* owner = nullptr);
  ~TdmLog() override;

  // 0 when the line was not attempted (log off, a 'D' line while detail is off, a failed
  // wait for the lock), else the tick count once the line was dealt with.
  uint32_t WriteLog(int code, char level, std::string text);

  // Whether a line of this level would be written. A log that is off costs its callers no
  // formatting either.
  bool Admits(char level) const { return enabled && (level != 'D' || debugEnabled); }

  // A line of the system's table of log codes, its text filled with the values.
  template <class... Values>
  uint32_t WriteLog(const LogCode& entry, const Values&... values) {
    if (!Admits(entry.level)) return 0;
    std::string text;
    FormatLogText(text, entry, values...);
    return WriteLog(entry.code, entry.level, std::move(text));
  }

  std::unique_ptr<platform::TSimpleEvent> lockEvent;
  bool enabled = false;
  bool debugEnabled = false;
  std::string fileName;
  std::string logTag;
};

// The global instance made by the monitor's start-up (used by nothing).
extern TdmLog* dmLog;
