/*
 * Loops through checking the condition, processing pending Qt events and sleeping one step, until
 * the condition holds or the deadline passes. A condition that is true at the start returns
 * without servicing any events.
 */
#include "support/ServiceEvents.h"

#include <QCoreApplication>
#include <thread>

bool ServiceEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(step);
  }
  return true;
}
