#pragma once
// The components of the reports' windows that Qt has no class for.
#include <QIcon>
#include <QLabel>
#include <QLineEdit>

// A read-only edit without a tab stop (only the program fills it), with a label of its own
// above it or to its left, 3 pixels away.
class TLabeledEdit : public QLineEdit {
 public:
  enum LabelPosition { lpAbove, lpLeft };
  TLabeledEdit(QWidget* parent, const QRect& bounds, const QString& label, LabelPosition position);

  QLabel* EditLabel;
};

// A panel with its caption in the middle, whose Tag holds a number of its owner's choosing,
// as the design's panels do.
class TPanel : public QLabel {
 public:
  explicit TPanel(QWidget* owner);
  int Tag = 0;
};

// The arrows' glyph: a black triangle of 9 × 9 pixels pointing left or right.
QIcon TriangleGlyph(bool left);
