#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/MainForm.h"
#include "monitor/dmLogging.h"
#include "platform/os/SimpleEvent.h"
#include "platform/os/SystemTime.h"
#include "support/TempRoot.h"

// A local time with the given members.
inline platform::SystemTime Time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                 int dayOfWeek = 0, int milliseconds = 0) {
  platform::SystemTime t;
  t.year = static_cast<uint16_t>(year);
  t.month = static_cast<uint16_t>(month);
  t.dayOfWeek = static_cast<uint16_t>(dayOfWeek);
  t.day = static_cast<uint16_t>(day);
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  t.milliseconds = static_cast<uint16_t>(milliseconds);
  return t;
}

// A main form for the monitor's logic without a window shown, installed as frmMain: a
// private root, the data lock free, this computer "HOST" with user "alice", a data folder
// in the root, and the log switched fully on into the root, so that tests read its lines.
class TestForm {
 public:
  TestForm() {
    form.dataLock = std::make_unique<platform::TSimpleEvent>(true);
    form.computerName = "HOST";
    form.userName = "alice";
    form.dataFileDirectory = root / "data";
    std::filesystem::create_directories(form.dataFileDirectory);
    form.log->enabled = true;
    form.log->debugEnabled = true;
    form.log->fileName = LogPath();
    frmMain = &form;
  }
  ~TestForm() { frmMain = nullptr; }
  TestForm(const TestForm&) = delete;
  TestForm& operator=(const TestForm&) = delete;

  std::string LogPath() const { return root / "log.txt"; }
  std::string DataPath() const { return form.dataFileDirectory + "/PrintData_alice.dat"; }

  // The file's lines without their line ends (CR LF for the log, CR CR LF for data files).
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The log lines' parts after the time: level, tag, code, blank and text.
  std::vector<std::string> LogEntries() const {
    std::vector<std::string> entries;
    for (const std::string& line : Lines(LogPath())) entries.push_back(line.size() > 12 ? line.substr(12) : line);
    return entries;
  }

  // The n-th comma-separated field of every data-file line.
  std::vector<std::string> DataField(int n) const {
    std::vector<std::string> fields;
    for (const std::string& line : Lines(DataPath())) {
      std::stringstream in(line);
      std::string field;
      for (int i = 0; i <= n; ++i) std::getline(in, field, ',');
      fields.push_back(field);
    }
    return fields;
  }

  TempRoot root;  // first: the form reads its hive from the root
  TfrmMain form;
};
