/*
 * Thin wrappers over QCoreApplication. The main-thread test decides whether ProcessMessages runs
 * Qt's events once or only sleeps, and ServiceMessagesUntil repeats that until its condition
 * holds.
 */
#include "platform/os/CoreApplication.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <thread>

namespace platform {

bool IsMainThread() {
  const auto* app = QCoreApplication::instance();
  // Without an application object no thread counts as main, so ProcessMessages only sleeps.
  return app != nullptr && QThread::currentThread() == app->thread();
}

void ProcessMessages() {
  if (IsMainThread()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

void ServiceMessagesUntil(const std::function<bool()>& done) {
  // Tested once, because the calling thread cannot change during the loop.
  const bool mainThread = IsMainThread();
  while (!done()) {
    ProcessMessages();
    // Off the main thread ProcessMessages has rested already.
    if (mainThread) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

std::string ProgramFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

void SetApplicationTitle(const std::string& title) {
  QCoreApplication::setApplicationName(QString::fromStdString(title));
}

}  // namespace platform
