#include "reports/Components.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

TLabeledEdit::TLabeledEdit(QWidget* parent, const QRect& bounds, const QString& label, LabelPosition position)
    : QLineEdit(parent), EditLabel(new QLabel(label, parent)) {
  setGeometry(bounds);
  setReadOnly(true);
  setFocusPolicy(Qt::ClickFocus);  // no tab stop
  EditLabel->adjustSize();
  EditLabel->setBuddy(this);
  // The Japanese fonts here are wider than the ones the windows were laid out for: without
  // the style's inner margins a date still fits the narrow edits.
  setTextMargins(-2, 0, -2, 0);
  constexpr int kSpacing = 3;
  if (position == lpAbove) {
    EditLabel->move(bounds.left(), bounds.top() - kSpacing - EditLabel->height());
  } else {
    EditLabel->move(bounds.left() - kSpacing - EditLabel->width(),
                    bounds.top() + (bounds.height() - EditLabel->height()) / 2);
  }
}

TPanel::TPanel(QWidget* owner) : QLabel(owner) { setAlignment(Qt::AlignCenter); }

QIcon TriangleGlyph(bool left) {
  QPixmap glyph(9, 9);
  glyph.fill(Qt::transparent);
  QPainter painter(&glyph);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  const QPolygon triangle = left ? QPolygon({QPoint(6, 0), QPoint(6, 8), QPoint(2, 4)})
                                 : QPolygon({QPoint(2, 0), QPoint(2, 8), QPoint(6, 4)});
  painter.drawPolygon(triangle);
  return QIcon(glyph);
}
