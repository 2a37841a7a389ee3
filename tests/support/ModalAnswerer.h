#pragma once
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gui/Application.h"

// Answers the next modal window from inside its own event loop, so that a test can drive
// code that shows one with exec(). A timer polls for the active modal widget and hands it
// to the answer once. A window that does not appear within the time-out fails the test; so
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

// Answers every platform::MessageBox call with OK instead of showing a window, and keeps
// what each showed. Installed for its own life.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  std::vector<platform::MessageBoxCall> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::MessageBoxCall> calls_;
};

// Services the main thread's events until the condition holds, testing it every step;
// false when the time-out passed first.
bool ServiceEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10),
                        std::chrono::milliseconds step = std::chrono::milliseconds(1));
