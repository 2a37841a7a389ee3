#include "reports/Option.h"

TdlgOption* dlgOption = nullptr;

TdlgOption::TdlgOption(QWidget* owner) : QDialog(owner) { setWindowTitle("オプション"); }

TdlgOption::~TdlgOption() = default;
