/*
 * Sizes and centres windows by their outer frame, taking the frame's thickness as frameGeometry
 * minus geometry.
 */
#include "platform/gui/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

void SetOuterSize(QWidget& window, int width, int height) {
  // Example: a frame of 810x630 around a client of 800x600 gives 10x30, so a request for 640x480
  // resizes the client to 630x450.
  const QSize frame = window.frameGeometry().size() - window.geometry().size();
  window.resize(width - frame.width(), height - frame.height());
}

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QSize area = screen->geometry().size();
  const QSize outer = window.frameGeometry().size();
  // move() places a window's frame.
  window.move((area.width() - outer.width()) / 2, (area.height() - outer.height()) / 2);
}

}  // namespace platform
