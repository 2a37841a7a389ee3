#pragma once
#include <cstdio>
#include <string>
#include <type_traits>

// Every line the system writes to its diagnostic log: code, level and text in one place.
// Texts are printf formats filled with the values named beside them; '%d' takes an int,
// '%s' a std::string.
struct LogCode {
  int code;
  char level;  // 'D' detail, 'E' error
  const char* text;
};

// The main form's start-up.
inline constexpr LogCode kLogPrinterCount{1, 'D', "プリンタ数:%d"};                  // printerCount
inline constexpr LogCode kLogLocalPrinterName{2, 'D', "ローカルプリンタ名:%s"};        // printer name
inline constexpr LogCode kLogNetworkPrinterName{2, 'D', "ネットワークプリンタ名:%s"};  // printer name
inline constexpr LogCode kLogWatcherStarted{11, 'D', "スレッド起動完了"};
inline constexpr LogCode kLogPlaceUnwritable{12, 'E', "書き込めません:%s: %s"};  // place, system's error text

// The watcher's change reasons and entries.
inline constexpr LogCode kLogAddJob{2201, 'D', "PRINTER_CHANGE_ADD_JOB"};
inline constexpr LogCode kLogDeleteJob{2202, 'D', "PRINTER_CHANGE_DELETE_JOB"};
inline constexpr LogCode kLogWriteJob{2203, 'D', "PRINTER_CHANGE_WRITE_JOB"};
inline constexpr LogCode kLogOtherJobField{2205, 'D', "Type=<PRINTER_CHANGE_WRITE_JOB> Field=<default>"};
inline constexpr LogCode kLogJobEntryDone{2206, 'D', "Type=<default>"};

// The monthly tally.
inline constexpr LogCode kLogTallyPrinterIndex{3003, 'D', "ItemIndex = <%d>"};  // selected position, -1 none

// The watcher's life and the job table.
inline constexpr LogCode kLogWatchLocal{5001, 'D', "プリンタ監視スレッド起動(ローカル)"};
inline constexpr LogCode kLogWatchNetwork{5001, 'D', "プリンタ監視スレッド起動(ネットワーク)"};
inline constexpr LogCode kLogDelBuffer{5002, 'D', "DelBuffer JobNo<%d> TotalCount<%d>"};        // id, slot's total
inline constexpr LogCode kLogSetBuffer{5003, 'D', "SetBuffer JobNo<%d> TotalCount<%d>"};        // id, notified total
inline constexpr LogCode kLogUpdateBuffer{5003, 'D', "UpdateBuffer JobNo<%d> TotalCount<%d>"};  // id, notified total
inline constexpr LogCode kLogJobTableGrown{5004, 'D', "JobTable Slots<%d>"};                     // slots after growing
inline constexpr LogCode kLogOpenFailed{5011, 'E', "printer can not open(%d)"};                 // last error
inline constexpr LogCode kLogFindFirstFailed{5012, 'E', "find first fail(%d)\n"};               // last error
inline constexpr LogCode kLogFindNextFailed{5013, 'E', "find next error(%d)\n"};                // last error
inline constexpr LogCode kLogFindNext{5018, 'D', "FindNextPrinterChangeNotification ChangeReason = %d p = %d"};
inline constexpr LogCode kLogOpened{5019, 'D', "OpenPrinter hPrinter = %d"};     // handle
inline constexpr LogCode kLogEntryJobId{5020, 'D', "JobId = %d"};               // entry's id
inline constexpr LogCode kLogReopened{5022, 'D', "Re OpenPrinter hPrinter = %d"};  // handle
inline constexpr LogCode kLogReopenFailed{5031, 'E', "printer can not open(%d)"};  // last error
inline constexpr LogCode kLogReFindFirstFailed{5032, 'E', "find first fail(%d)\n"};  // last error

namespace logcodes_detail {
inline const char* Arg(const std::string& value) { return value.c_str(); }
template <class T>
  requires std::is_integral_v<T>
int Arg(T value) {
  return static_cast<int>(value);
}
}  // namespace logcodes_detail

// Fills the entry's text with its values into text, reusing text's storage.
template <class... Values>
void FormatLogText(std::string& text, const LogCode& entry, const Values&... values) {
  if constexpr (sizeof...(Values) == 0) {
    text = entry.text;
  } else {
    const int length = std::snprintf(nullptr, 0, entry.text, logcodes_detail::Arg(values)...);
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    std::snprintf(text.data(), text.size() + 1, entry.text, logcodes_detail::Arg(values)...);
  }
}
