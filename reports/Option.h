#pragma once
#include <QDialog>
#include <string>

#include "platform/os/SystemTime.h"
#include "reports/Components.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QPushButton;

// The options dialog: the data folder, the statistics of its data files, and the deletion
// of the records up to a chosen month. It works on the main form's data folder in place,
// so that the watchers write to a folder taken over at once; Cancel puts the old one back.
class TdlgOption : public QDialog {
 public:
  explicit TdlgOption(QWidget* owner = nullptr);
  ~TdlgOption() override;

  // --- Event handlers.
  void FormShow();
  void ledDataDirectoryNameChange();
  void Button1Click();
  void CheckBox1Click();
  void BitBtn1Click(QObject* sender);
  void OKBtnClick();
  void CancelBtnClick();

  // --- Own operations.
  void ShowDataFileStatistics();
  // -1, 0 or +1 as a's date (year, month, day; the time of day not looked at) lies before,
  // on or after b's.
  static int CompareRecordDates(const platform::SystemTime& a, const platform::SystemTime& b);

  // Shows the dialog modally, as the tray menu does. A Cancel that found the data lock taken
  // puts the old folder back here, once nothing of the showing holds the lock any more.
  int exec() override;

  // --- Components.
  QFrame* Bevel1;
  TLabeledEdit* ledDataDirectoryName;
  QPushButton* Button1;
  QGroupBox* GroupBox1;
  TLabeledEdit* ledFileCount;
  TLabeledEdit* ledFileSize;
  QLabel* Label3;
  TLabeledEdit* ledStartDay;
  TLabeledEdit* ledEndDay;
  QCheckBox* CheckBox1;
  TPanel* pnlYaerMonth;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QLabel* Label2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  // The main form's data folder as it was when the dialog was last shown.
  std::string orgDataDirectory;

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape and closing the window answer as the Cancel button does.
  void reject() override;

 private:
  void ShowMonth(int year, int month);
  void DeleteOlderRecords();
  // The main form's data folder as it was when the dialog was shown; under the data lock.
  void PutBackFolder();

  // This showing was cancelled while the data lock was taken: the old folder is still to be
  // put back, and OK, should it be under way, stores nothing.
  bool cancelPending_ = false;
};

// Made once by the start-up routine; the tray menu's options item shows it.
extern TdlgOption* dlgOption;
