// The settings password that guards the options dialog: the options item's gate and the
// three menu items that set, change and delete it. One password serves the whole computer,
// so its state and digest live under HKEY_LOCAL_MACHINE.
#include <QAction>
#include <QLineEdit>

#include "monitor/MainForm.h"
#include "monitor/dlgPasswd.h"
#include "platform/gui/Application.h"
#include "platform/password/PasswordString.h"
#include "shared/dmRegistry.h"

using platform::HKEY_LOCAL_MACHINE;

namespace {

constexpr const char* kPasswordOnOff = "PGSpoolOnOff";
constexpr const char* kPasswordDigest = "PGSpoolSize";
constexpr int kPasswordIsSet = 1;
constexpr int kPasswordDeleted = 2;
// What the digest value holds once the password is deleted. It is no password string, so
// no entry matches it.
constexpr const char* kDeletedDigest = "15063918";

void Warn(const char* text) { platform::MessageBox(text, "Vantorel 警告", platform::MbIconExclamation); }
void Inform(const char* text) { platform::MessageBox(text, "Vantorel", platform::MbIconInformation); }
// The registry did not take the change: the user must not believe that it was made.
void Fail(const char* text) { platform::MessageBox(text, "Vantorel Error", platform::MbIconStop); }

constexpr const char* kWrongPassword = "パスワードが間違っています。";

std::string TextOf(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

bool TfrmMain::PasswordIsSet() {
  return registry->ReadInteger(HKEY_LOCAL_MACHINE, kSettingKey, kPasswordOnOff) == kPasswordIsSet;
}

void TfrmMain::EnablePasswordItems(bool passwordSet) {
  mmSetPassword->setEnabled(!passwordSet);
  mmChgPassword->setEnabled(passwordSet);
  mmDelPassword->setEnabled(passwordSet);
}

bool TfrmMain::AskPassword(int mode) {
  passwordMode = mode;
  return PasswordDlg->exec() == QDialog::Accepted;
}

bool TfrmMain::AskCurrentPassword(int mode) {
  if (!AskPassword(mode)) return false;
  if (CheckPassword(TextOf(PasswordDlg->edtPassword))) return true;
  Warn(kWrongPassword);
  return false;
}

std::string TfrmMain::AgreedNewPassword() const {
  const std::string first = TextOf(PasswordDlg->edtNewPassword1);
  return first == TextOf(PasswordDlg->edtNewPassword2) ? first : std::string();
}

std::string TfrmMain::MakePasswordDigest(const std::string& password) {
  if (password.empty()) return {};
  return platform::MakePasswordString(password);
}

bool TfrmMain::StorePasswordDigest(const std::string& password) {
  const std::string digest = MakePasswordDigest(password);
  return !digest.empty() && registry->WriteString(HKEY_LOCAL_MACHINE, kSettingKey, kPasswordDigest, digest);
}

bool TfrmMain::CheckPassword(const std::string& entered) {
  if (entered.empty()) return false;
  return platform::VerifyPasswordString(registry->ReadString(HKEY_LOCAL_MACHINE, kSettingKey, kPasswordDigest),
                                        entered);
}

// The menu's item states are not consulted: the registry, read at every click, decides, so a
// password set or deleted elsewhere guards (or frees) the options at once.
void TfrmMain::mmOptionClick() {
  if (RefuseWhileBusy()) return;
  if (PasswordIsSet()) {
    bool confirmed = false;
    ShowMenuWindow(kMenuVersionOrPassword, [&] { confirmed = AskPassword(kPasswordEnter); });
    if (!confirmed) return;
    // The password dialog has closed: a menu command is admitted while this box is open.
    if (!CheckPassword(TextOf(PasswordDlg->edtPassword))) {
      Warn(kWrongPassword);
      return;
    }
  }
  ShowMenuWindow(kMenuOption, ShowOption);
}

// Each of the three keeps its window value until its message box has been closed.

void TfrmMain::mmSetPasswordClick() {
  ShowMenuWindow(kMenuVersionOrPassword, [this] {
    if (!AskPassword(kPasswordSet)) return;
    const std::string password = AgreedNewPassword();
    if (password.empty()) {
      Warn(kWrongPassword);
      return;
    }
    // The digest first: until "PGSpoolOnOff" says 1 the options stay open, so a write that
    // fails halfway guards nothing with a password the user was told is not set.
    if (!StorePasswordDigest(password) ||
        !registry->WriteInteger(HKEY_LOCAL_MACHINE, kSettingKey, kPasswordOnOff, kPasswordIsSet)) {
      Fail("パスワードを設定できませんでした。");
      return;
    }
    EnablePasswordItems(true);
    Inform("パスワードを設定しました。");
  });
}

void TfrmMain::mmChgPasswordClick() {
  ShowMenuWindow(kMenuChgPassword, [this] {
    if (!AskCurrentPassword(kPasswordChange)) return;
    const std::string password = AgreedNewPassword();
    if (password.empty()) {
      Warn("新しいパスワードが間違っています。");
      return;
    }
    if (!StorePasswordDigest(password)) {
      Fail("パスワードを変更できませんでした。");
      return;
    }
    Inform("パスワードを変更しました。");
  });
}

void TfrmMain::mmDelPasswordClick() {
  ShowMenuWindow(kMenuDelPassword, [this] {
    if (!AskCurrentPassword(kPasswordEnter)) return;
    // "PGSpoolOnOff" first: a deletion that fails halfway never leaves the options guarded by
    // a text that no entry matches.
    if (!registry->WriteInteger(HKEY_LOCAL_MACHINE, kSettingKey, kPasswordOnOff, kPasswordDeleted)) {
      Fail("パスワードを削除できませんでした。");
      return;
    }
    if (!registry->WriteString(HKEY_LOCAL_MACHINE, kSettingKey, kPasswordDigest, kDeletedDigest)) {
      // The old digest is still stored: switched on again, it guards the options as before,
      // as the menu says. Should that fail too, nothing guards them, and the menu says so.
      if (!registry->WriteInteger(HKEY_LOCAL_MACHINE, kSettingKey, kPasswordOnOff, kPasswordIsSet))
        EnablePasswordItems(false);
      Fail("パスワードを削除できませんでした。");
      return;
    }
    EnablePasswordItems(false);
    Inform("パスワードを削除しました。");
  });
}
