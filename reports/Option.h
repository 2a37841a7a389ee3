#pragma once
#include <QDialog>
#include <string>

// The options dialog: the data folder, the statistics of its data files, and the deletion
// of the records up to a chosen month.
class TdlgOption : public QDialog {
 public:
  explicit TdlgOption(QWidget* owner = nullptr);
  ~TdlgOption() override;

  // The main form's data folder as it was when the dialog was last shown.
  std::string orgDataDirectory;
};

// Made once by the start-up routine; the tray menu's options item shows it.
extern TdlgOption* dlgOption;
