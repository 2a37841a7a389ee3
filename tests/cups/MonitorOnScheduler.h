#pragma once
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/MainForm.h"
#include "monitor/dmLogging.h"
#include "platform/spooler/cups/CupsSpooler.h"
#include "support/CupsDaemon.h"
#include "support/Failure.h"
#include "support/MessageBoxRecorder.h"
#include "support/ServiceEvents.h"
#include "support/TempRoot.h"
#include "tests/monitor/TestForm.h"

// The monitor's main form on a private scheduler, started and closed as the program does
// it (FormCreate: printer table and one watcher per queue; FormClose: every watcher
// stopped), with the CUPS back-end installed for that scheduler. Used by the watcher's
// CUPS tests and by the latency benchmark.
class MonitorOnScheduler {
 public:
  // withLog: the form's log on, detail lines included, into the root (tests read it).
  explicit MonitorOnScheduler(const std::vector<std::string>& queues, bool withLog = true,
                              const CupsDaemon::Limits& limits = {})
      : daemon(queues, limits) {
    if (!daemon.started()) return;
    previous_ = spooler::InstallSpooler(std::make_unique<spooler::cups::CupsSpooler>(daemon.endpoint()));
    form = std::make_unique<TfrmMain>();
    frmMain = form.get();
    if (withLog) {
      form->log->enabled = true;
      form->log->debugEnabled = true;
      form->log->fileName = root / "log.txt";
    }
    form->FormCreate();
    // The watchers run once FormCreate returns, but the event pump may not yet listen: a job
    // that ended before it did is history, not the monitor's to record.
    if (form->printerCount > 0 && !WaitUntil([&] { return Subscribed(); })) {
      Failure() << "the monitor does not listen to the scheduler";
    }
  }

  ~MonitorOnScheduler() {
    if (form) {
      Close();
      form.reset();
      frmMain = nullptr;
      spooler::InstallSpooler(std::move(previous_));
    }
  }

  MonitorOnScheduler(const MonitorOnScheduler&) = delete;
  MonitorOnScheduler& operator=(const MonitorOnScheduler&) = delete;

  // Closes the form as a stop request does (FormClose), once; the destructor does it
  // otherwise.
  void Close() {
    if (closed_) return;
    closed_ = true;
    form->FormClose();
  }

  bool started() const { return form != nullptr; }
  std::string DataPath() const { return form->dataFileDirectory + "/PrintData_" + form->userName + ".dat"; }
  std::string LogPath() const { return root / "log.txt"; }

  // The fields of a whole data line (job id, time, printer, machine, user, pages, printed);
  // nothing for a line that is not whole.
  struct LineFields {
    int jobId = 0;
    std::string printer, machine, user;
    int pages = 0, printed = 0;
  };
  static std::optional<LineFields> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (fields.size() != 7) return std::nullopt;
    return LineFields{std::stoi(fields[0]), fields[2],           fields[3],
                      fields[4],             std::stoi(fields[5]), std::stoi(fields[6])};
  }

  // Queue names: the stem and 1, 2, ...
  static std::vector<std::string> QueueNames(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(stem + std::to_string(i));
    return names;
  }

  // The lines of a file without their line ends.
  static std::vector<std::string> Lines(const std::string& path) { return TestForm::Lines(path); }

  // The scheduler has given the event pump its subscription.
  bool Subscribed() const {
    auto requests = Lines(daemon.folder() + "/log/access_log");
    return std::any_of(requests.begin(), requests.end(), [](const std::string& request) {
      return request.find("Create-Printer-Subscriptions successful-ok") != std::string::npos;
    });
  }

  static bool WaitUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60),
                        std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    return ServiceEventsUntil(condition, timeout, step);
  }

  // A writer's error box is answered at once (and kept for the test to look at), so that a
  // failure shows as a missing line instead of a watcher waiting for ever on a box.
  MessageBoxRecorder boxes;
  CupsDaemon daemon;  // first: the form lists its queues
  TempRoot root;      // the form's hives, data folder and lock live here
  std::unique_ptr<TfrmMain> form;

 private:
  std::unique_ptr<spooler::Spooler> previous_;
  bool closed_ = false;
};
