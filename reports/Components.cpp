#include "reports/Components.h"

TLabeledEdit::TLabeledEdit(QWidget* parent, const QRect& bounds, const QString& label, LabelPosition position)
    : QLineEdit(parent), EditLabel(new QLabel(label, parent)) {
  setGeometry(bounds);
  setReadOnly(true);
  setFocusPolicy(Qt::ClickFocus);  // no tab stop
  EditLabel->adjustSize();
  EditLabel->setBuddy(this);
  // The Japanese fonts here are wider than the design's: without the style's inner margins
  // a date still fits the design's narrow edits.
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
