#pragma once
#include <QDialog>

// The monthly tally window: the pages printed on one printer in one month, per computer
// or per user, over every data file of the data folder.
class TfrmPrintCalc : public QDialog {
 public:
  explicit TfrmPrintCalc(QWidget* owner = nullptr);
};

// Made once by the start-up routine; the tray menu shows it.
extern TfrmPrintCalc* frmPrintCalc;
