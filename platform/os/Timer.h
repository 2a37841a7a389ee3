#pragma once
#include <QObject>
#include <QTimer>
#include <functional>

namespace platform {

// A timer with the design's semantics: enabled with an interval of 1000 ms by default,
// an interval of 0 stops it, and every change of Enabled or Interval restarts the count.
// It ticks on the main thread's event loop, so also inside modal dialogs and inside the
// message-servicing waits.
class TTimer : public QObject {
 public:
  explicit TTimer(QObject* owner);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);

  std::function<void()> OnTimer;

 private:
  void Restart();
  QTimer timer_;
  bool enabled_ = true;
  int interval_ = 1000;
};

}  // namespace platform
