/*
 * Drives a QTimer whose timeouts call OnTimer when it is set; each setter restarts the count from
 * zero.
 */
#include "platform/os/Timer.h"

namespace platform {

TTimer::TTimer(QObject* owner) : QObject(owner) {
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (OnTimer) OnTimer();
  });
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void TTimer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  Restart();
}

void TTimer::Restart() {
  timer_.stop();
  // An interval of zero or less leaves the timer stopped.
  if (enabled_ && interval_ > 0) timer_.start(interval_);
}

}  // namespace platform
