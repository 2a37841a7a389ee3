#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// What the password dialog asks for (the main form's passwordMode).
enum PasswordMode : int {
  kPasswordEnter = 1,   // the current password
  kPasswordChange = 2,  // the current password, the new one and the new one again
  kPasswordSet = 3,     // a new password and the same again
};

// The settings-password dialog. It only collects the texts; the main form checks them once
// the dialog has closed. Every showing starts from empty edits, laid out for the main
// form's passwordMode.
class TPasswordDlg : public QDialog {
 public:
  explicit TPasswordDlg(QWidget* owner = nullptr);
  ~TPasswordDlg() override;

  // OnShow: clears the edits and lays the dialog out for frmMain->passwordMode.
  void FormShow();

  // --- Components.
  QLabel* lblPassword = nullptr;
  QLineEdit* edtPassword = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QLabel* lblNewPassword1 = nullptr;
  QLineEdit* edtNewPassword1 = nullptr;
  QLabel* lblNewPassword2 = nullptr;
  QLineEdit* edtNewPassword2 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Made once by the start-up routine; the password menu items and the options item show it.
extern TPasswordDlg* PasswordDlg;
