#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/MainForm.h"
#include "monitor/dmLogging.h"
#include "platform/spooler/cups/CupsSpooler.h"
#include "support/CupsDaemon.h"
#include "support/ModalAnswerer.h"
#include "support/TempRoot.h"
#include "tests/monitor/TestForm.h"

// The monitor's main form on a private scheduler, started and closed as the program does
// it (FormCreate: printer table and one watcher per queue; FormClose: every watcher
// stopped), with the CUPS back-end installed for that scheduler. Used by the watcher's
// CUPS tests and by the latency benchmark.
class MonitorOnScheduler {
 public:
  // withLog: the form's log on, detail lines included, into the root (tests read it).
  explicit MonitorOnScheduler(const std::vector<std::string>& queues, bool withLog = true) : daemon(queues) {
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

  // The lines of a file without their line ends.
  static std::vector<std::string> Lines(const std::string& path) { return TestForm::Lines(path); }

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
