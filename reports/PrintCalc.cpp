#include "reports/PrintCalc.h"

TfrmPrintCalc* frmPrintCalc = nullptr;

TfrmPrintCalc::TfrmPrintCalc(QWidget* owner) : QDialog(owner) { setWindowTitle("印刷情報の集計"); }
