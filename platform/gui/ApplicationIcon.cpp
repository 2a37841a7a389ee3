#include "platform/gui/ApplicationIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace platform {
namespace {

// Drawn on a 64-unit grid and scaled, so every size has the same shape.
QPixmap Draw(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);

  // The sheet, behind the printer, with a few printed lines.
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(16, 4, 32, 30));
  p.setPen(QPen(QColor(0x1e, 0x6f, 0xc8), 3));
  for (int y : {12, 19, 26}) p.drawLine(QPointF(21, y), QPointF(43, y));

  // The printer's body and its output slot.
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
  p.setBrush(QColor(0x2d, 0x3e, 0x50));
  p.drawRoundedRect(QRectF(4, 28, 56, 26), 6, 6);
  p.setBrush(QColor(0x12, 0x1a, 0x22));
  p.drawRect(QRectF(14, 44, 36, 5));

  // The counter's lamp.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3c, 0xd0, 0x70));
  p.drawEllipse(QPointF(51, 35), 3.5, 3.5);

  // The sheet leaving the printer.
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(18, 47, 28, 15));
  return pixmap;
}

}  // namespace

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(Draw(size));
  return icon;
}

}  // namespace platform
