#pragma once
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

// The tests' helpers for windows and boxes; the recorder and the event wait are shared
// with the benchmarks, without GoogleTest.
#include "support/MessageBoxRecorder.h"
#include "support/ServiceEvents.h"

// Answers the next modal window from inside its own event loop, so that a test can drive
// code that shows one with exec(). A timer polls for the active modal widget and hands it
// to the answer once it is the active window. A window that does not appear within the time-out fails the test; so
// does one that the answer leaves open that long, and that one is then closed, so the test
// goes on instead of hanging.
class ModalAnswerer {
 public:
  using Answer = std::function<void(QWidget* modal)>;

  explicit ModalAnswerer(Answer answer, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~ModalAnswerer();  // fails the test when no modal window came at all
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  bool answered() const { return answered_; }

  // A ready answer for message boxes: presses OK (or the default button).
  static void PressOk(QWidget* modal);

 private:
  void Poll();

  Answer answer_;
  std::chrono::milliseconds timeout_;
  std::chrono::steady_clock::time_point deadline_;
  QPointer<QWidget> modal_;
  bool answered_ = false;
  bool failed_ = false;
  QTimer timer_;
};
