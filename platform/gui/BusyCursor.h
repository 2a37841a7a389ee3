#pragma once
#include <QApplication>
#include <QCursor>

namespace platform {

// The busy cursor over every window of the program for the object's life, so that long
// work does not look like a frozen window. A message box shown meanwhile has the ordinary
// pointer (platform::MessageBox).
class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace platform
