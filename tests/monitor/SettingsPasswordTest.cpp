#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/MainForm.h"
#include "monitor/dlgPasswd.h"
#include "platform/gui/Application.h"
#include "platform/os/Places.h"
#include "platform/password/PasswordString.h"
#include "platform/registry/Registry.h"
#include "shared/dmRegistry.h"
#include "support/FileSizeLimit.h"
#include "support/ModalAnswerer.h"
#include "support/TempRoot.h"

namespace {

using platform::HKEY_LOCAL_MACHINE;

constexpr const char* kWarning = "Vantorel 警告";
constexpr const char* kWrong = "パスワードが間違っています。";
constexpr const char* kRefusal = "他のウィンドウが開かれています。閉じてから実行してください。";

// Types text into a widget one key at a time, as a keyboard (or an input method) would;
// QTest::keyClicks cannot carry Japanese characters.
void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A message box as the user saw it, with the window value of the menu at that moment.
struct Box {
  std::string text;
  std::string caption;
  int flags;
  int busy;
};

// What the password dialog showed when it came up.
struct Shown {
  std::string caption;
  bool current = false;  // the current password's label and edit
  bool fresh = false;    // the new password's labels and edits
  QWidget* focus = nullptr;
  bool editsEmpty = false;
  int busy = -1;
};

// How the user leaves the password dialog.
enum class Leave { Ok, Cancel, EnterKey, EscapeKey, CloseWindow };

// The main form on a private root, with the password dialog made and its options dialog
// replaced by a stand-in that notes when it is shown.
class SettingsPasswordTest : public testing::Test {
 protected:
  SettingsPasswordTest() {
    PasswordDlg = &dialog;
    platform::SetMessageBoxResponder([this](const platform::MessageBoxCall& call) {
      boxes.push_back({call.text, call.caption, call.flags, form ? form->busyDialog : -1});
      if (auto once = std::exchange(duringBox, nullptr)) once();
      return 1;
    });
  }
  ~SettingsPasswordTest() override {
    platform::SetMessageBoxResponder(nullptr);
    PasswordDlg = nullptr;
    frmMain = nullptr;
  }

  void SetInteger(const char* name, int value) {
    ASSERT_TRUE(registry.WriteInteger(HKEY_LOCAL_MACHINE, kSettingKey, name, value));
  }
  void SetString(const char* name, const std::string& value) {
    ASSERT_TRUE(registry.WriteString(HKEY_LOCAL_MACHINE, kSettingKey, name, value));
  }
  int OnOff() { return registry.ReadInteger(HKEY_LOCAL_MACHINE, kSettingKey, "PGSpoolOnOff"); }
  std::string Digest() { return registry.ReadString(HKEY_LOCAL_MACHINE, kSettingKey, "PGSpoolSize"); }

  // A computer whose settings password is already set, then the form as it starts there.
  void StartWithPassword(const std::string& password) {
    SetString("PGSpoolSize", platform::MakePasswordString(password));
    SetInteger("PGSpoolOnOff", 1);
    Construct();
  }
  void Construct() {
    form = std::make_unique<TfrmMain>();
    frmMain = form.get();
    form->ShowOption = [this] {
      ++optionsShown;
      busyInOptions = form->busyDialog;
      if (duringOptions) duringOptions();
    };
  }

  // Answers the next password dialog as a user would: notes what it shows, types each entry
  // into the edit that has the focus and moves on with Tab, then leaves it.
  std::unique_ptr<ModalAnswerer> User(std::vector<QString> entries, Leave leave = Leave::Ok) {
    return std::make_unique<ModalAnswerer>([this, entries, leave](QWidget* modal) {
      ASSERT_EQ(modal, &dialog);
      shown = Shown{dialog.windowTitle().toStdString(),
                    dialog.edtPassword->isVisible(),
                    dialog.edtNewPassword1->isVisible() && dialog.edtNewPassword2->isVisible(),
                    QApplication::focusWidget(),
                    dialog.edtPassword->text().isEmpty() && dialog.edtNewPassword1->text().isEmpty() &&
                        dialog.edtNewPassword2->text().isEmpty(),
                    form->busyDialog};
      if (duringDialog) duringDialog();
      for (const QString& entry : entries) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        Type(focus, entry);
        QTest::keyClick(focus, Qt::Key_Tab);
      }
      switch (leave) {
        case Leave::Ok:
          QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
          break;
        case Leave::Cancel:
          QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
          break;
        case Leave::EnterKey:
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
          break;
        case Leave::EscapeKey:
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
          break;
        case Leave::CloseWindow:
          dialog.close();
          break;
      }
    });
  }

  // Chooses a menu item whose password dialog the user answers; the boxes of earlier
  // choices are forgotten.
  void Choose(QAction* item, std::vector<QString> entries, Leave leave = Leave::Ok) {
    boxes.clear();
    auto user = User(std::move(entries), leave);
    item->trigger();
  }

  // The choice showed exactly one box, this one, while the menu's window value was `busy`.
  void ExpectOnlyBox(const std::string& text, const std::string& caption, int flags, int busy) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(boxes[0].flags, flags);
    EXPECT_EQ(boxes[0].busy, busy);
  }

  // The three password items' enabled states: set, change, delete.
  std::vector<bool> Items() const {
    return {form->mmSetPassword->isEnabled(), form->mmChgPassword->isEnabled(), form->mmDelPassword->isEnabled()};
  }
  static std::vector<bool> ItemsWithPassword() { return {false, true, true}; }
  static std::vector<bool> ItemsWithoutPassword() { return {true, false, false}; }

  // The options item, answered with one entry; whether the options dialog came.
  bool OptionsOpenWith(const QString& entry) {
    const int before = optionsShown;
    Choose(form->mmOption, {entry});
    return optionsShown == before + 1;
  }

  TempRoot root;  // first: the hives are there
  TdmRegistryCtl registry;
  TPasswordDlg dialog;
  std::unique_ptr<TfrmMain> form;
  std::vector<Box> boxes;
  std::optional<Shown> shown;
  int optionsShown = 0;
  int busyInOptions = -1;
  std::function<void()> duringDialog;
  std::function<void()> duringBox;  // for the next box only
  std::function<void()> duringOptions;
};

// ---- The dialog.

TEST_F(SettingsPasswordTest, EachModeHasItsLayoutAndEveryShowingStartsEmpty) {
  Construct();
  struct Case {
    int mode;
    std::string caption;
    bool current;
    bool fresh;
    int newTop1, newTop2;  // edit tops; labels are 6 lower
    int height;            // the window with its title bar and border
    int buttonTop;
    QLineEdit* TPasswordDlg::*focus;
  };
  // The set layout first, so that the change layout must move the new edits back down.
  const std::vector<Case> cases = {
      {3, "パスワードの設定", false, true, 11, 35, 147, 75, &TPasswordDlg::edtNewPassword1},
      {2, "パスワードの変更", true, true, 35, 59, 178, 99, &TPasswordDlg::edtPassword},
      {1, "パスワードを入力してください。", true, false, 35, 59, 130, 59, &TPasswordDlg::edtPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    form->passwordMode = c.mode;
    for (int showing = 0; showing < 2; ++showing) {
      SCOPED_TRACE(showing);
      bool checked = false;
      ModalAnswerer user([&](QWidget*) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(dialog.lblPassword->isVisible(), c.current);
        EXPECT_EQ(dialog.edtPassword->isVisible(), c.current);
        for (QWidget* part : std::vector<QWidget*>{dialog.lblNewPassword1, dialog.edtNewPassword1,
                                                   dialog.lblNewPassword2, dialog.edtNewPassword2})
          EXPECT_EQ(part->isVisible(), c.fresh);
        EXPECT_EQ(dialog.edtPassword->geometry(), QRect(128, 11, 201, 20));
        EXPECT_EQ(dialog.lblPassword->geometry(), QRect(8, 17, 120, 12));
        EXPECT_EQ(dialog.edtNewPassword1->geometry(), QRect(128, c.newTop1, 201, 20));
        EXPECT_EQ(dialog.lblNewPassword1->geometry(), QRect(8, c.newTop1 + 6, 120, 12));
        EXPECT_EQ(dialog.edtNewPassword2->geometry(), QRect(128, c.newTop2, 201, 20));
        EXPECT_EQ(dialog.lblNewPassword2->geometry(), QRect(8, c.newTop2 + 6, 120, 12));
        EXPECT_EQ(dialog.OKBtn->geometry(), QRect(102, c.buttonTop, 75, 25));
        EXPECT_EQ(dialog.CancelBtn->geometry(), QRect(182, c.buttonTop, 75, 25));
        EXPECT_EQ(dialog.width(), 347);
        EXPECT_EQ(dialog.height(), c.height - 29);
        // Centred, give or take the frame that the window system adds around it.
        EXPECT_LE((dialog.geometry().center() - QGuiApplication::primaryScreen()->geometry().center()).manhattanLength(),
                  4);
        EXPECT_EQ(QApplication::focusWidget(), dialog.*c.focus);
        for (QLineEdit* edit : {dialog.edtPassword, dialog.edtNewPassword1, dialog.edtNewPassword2}) {
          EXPECT_EQ(edit->text(), "");
          EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        }
        // Something typed into every edit, then Cancel: the next showing starts empty again.
        for (QLineEdit* edit : {dialog.edtPassword, dialog.edtNewPassword1, dialog.edtNewPassword2})
          Type(edit, "秘密");
        checked = true;
        QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
      });
      EXPECT_EQ(dialog.exec(), QDialog::Rejected);
      EXPECT_TRUE(checked);
    }
  }
}

TEST_F(SettingsPasswordTest, TheDialogHasNoCloseBoxAndShowsEachCharacterAsAStar) {
  const Qt::WindowFlags flags = dialog.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
  EXPECT_EQ(dialog.edtPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, dialog.edtPassword),
            '*');
  EXPECT_EQ(dialog.font().family().toStdString(), "ＭＳ Ｐゴシック");
  EXPECT_EQ(dialog.font().pixelSize(), 12);
  EXPECT_EQ(dialog.lblNewPassword2->text().toStdString(), "新パスワードの再入力 :");
  EXPECT_EQ(dialog.CancelBtn->text().toStdString(), "キャンセル");
  EXPECT_TRUE(dialog.OKBtn->isDefault());
}

// ---- Setting.

TEST_F(SettingsPasswordTest, SettingStoresAPasswordStringThatOpensTheOptions) {
  Construct();
  EXPECT_EQ(Items(), ItemsWithoutPassword());
  Choose(form->mmSetPassword, {"パス語", "パス語"});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->caption, "パスワードの設定");
  EXPECT_EQ(shown->focus, dialog.edtNewPassword1);
  EXPECT_EQ(shown->busy, kMenuVersionOrPassword);
  EXPECT_EQ(form->passwordMode, 3);
  // The item's window lasts until its box is closed.
  ExpectOnlyBox("パスワードを設定しました。", "Vantorel", platform::MbIconInformation, kMenuVersionOrPassword);
  EXPECT_EQ(form->busyDialog, 0);
  EXPECT_EQ(OnOff(), 1);
  EXPECT_EQ(Digest().rfind("$argon2id$", 0), 0u) << Digest();
  EXPECT_EQ(Items(), ItemsWithPassword());

  // The gate now asks, and only the whole password opens it.
  EXPECT_FALSE(OptionsOpenWith("パス"));
  EXPECT_TRUE(OptionsOpenWith("パス語"));
  EXPECT_EQ(shown->caption, "パスワードを入力してください。");
}

TEST_F(SettingsPasswordTest, SettingWithEntriesThatDifferOrAreEmptyStoresNothing) {
  Construct();
  const std::vector<std::vector<QString>> cases = {
      {"abc", "abC"}, {"abc", "abcd"}, {"abc", ""}, {"", "abc"}, {"", ""}, {"パス", "バス"}};
  for (const auto& entries : cases) {
    SCOPED_TRACE(entries[0].toStdString() + "/" + entries[1].toStdString());
    Choose(form->mmSetPassword, entries);
    ExpectOnlyBox(kWrong, kWarning, platform::MbIconExclamation, kMenuVersionOrPassword);
    EXPECT_EQ(form->busyDialog, 0);
    EXPECT_EQ(OnOff(), 0);
    EXPECT_EQ(Digest(), "");
    EXPECT_EQ(Items(), ItemsWithoutPassword());
  }
}

TEST_F(SettingsPasswordTest, LeavingTheDialogOtherThanWithOkDoesNothing) {
  Construct();
  for (Leave leave : {Leave::Cancel, Leave::EscapeKey, Leave::CloseWindow}) {
    SCOPED_TRACE(static_cast<int>(leave));
    Choose(form->mmSetPassword, {"abc", "abc"}, leave);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->busyDialog, 0);
    EXPECT_EQ(Digest(), "");
    EXPECT_EQ(Items(), ItemsWithoutPassword());
  }
  // Enter presses OK.
  Choose(form->mmSetPassword, {"abc", "abc"}, Leave::EnterKey);
  EXPECT_EQ(OnOff(), 1);
  EXPECT_EQ(Items(), ItemsWithPassword());
}

// ---- The options gate.

TEST_F(SettingsPasswordTest, WithoutAPasswordTheOptionsOpenAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
  };
  for (const Case& c : std::vector<Case>{
           {"missing", [] {}},
           {"0", [this] { SetInteger("PGSpoolOnOff", 0); }},
           {"2", [this] { SetInteger("PGSpoolOnOff", 2); }},
           {"text 1", [this] { SetString("PGSpoolOnOff", "1"); }},
       }) {
    SCOPED_TRACE(c.name);
    c.setUp();
    Construct();
    optionsShown = 0;
    ASSERT_NE(OnOff(), 1);      // else the password dialog would wait for an answer
    form->mmOption->trigger();  // no password dialog: a ModalAnswerer here would fail for want of one
    EXPECT_EQ(optionsShown, 1);
    EXPECT_EQ(busyInOptions, kMenuOption);
    EXPECT_EQ(form->busyDialog, 0);
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(SettingsPasswordTest, TheGateOpensTheOptionsOnlyForTheRightPassword) {
  StartWithPassword("abcdefgh");
  Choose(form->mmOption, {"abcdefgh"});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->caption, "パスワードを入力してください。");
  EXPECT_TRUE(shown->current);
  EXPECT_FALSE(shown->fresh);
  EXPECT_EQ(shown->focus, dialog.edtPassword);
  EXPECT_EQ(shown->busy, kMenuVersionOrPassword);
  EXPECT_EQ(optionsShown, 1);
  EXPECT_EQ(busyInOptions, kMenuOption);
  EXPECT_EQ(form->busyDialog, 0);
  EXPECT_TRUE(boxes.empty());

  // Same length and ends, other case, part of it, nothing at all, the fixed text.
  for (const char* entry : {"abXXXXgh", "ABCDEFGH", "abcdefg", "", "15063918"}) {
    SCOPED_TRACE(entry);
    EXPECT_FALSE(OptionsOpenWith(entry));
    // The dialog has closed before the box shows.
    ExpectOnlyBox(kWrong, kWarning, platform::MbIconExclamation, 0);
  }

  // Cancelled: nothing at all.
  Choose(form->mmOption, {"abcdefgh"}, Leave::Cancel);
  EXPECT_EQ(optionsShown, 1);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(form->busyDialog, 0);
}

TEST_F(SettingsPasswordTest, TheGateReadsTheRegistryAtEveryClickNotTheMenu) {
  Construct();  // started without a password: the menu says none
  SetString("PGSpoolSize", platform::MakePasswordString("elsewhere"));
  SetInteger("PGSpoolOnOff", 1);
  EXPECT_FALSE(OptionsOpenWith("wrong"));
  EXPECT_TRUE(OptionsOpenWith("elsewhere"));
  EXPECT_EQ(Items(), ItemsWithoutPassword());
  SetInteger("PGSpoolOnOff", 2);
  form->mmOption->trigger();
  EXPECT_EQ(optionsShown, 2);
}

TEST_F(SettingsPasswordTest, AnEmptyEntryNeverMatchesEvenAStringOfTheEmptyPassword) {
  StartWithPassword("");
  ASSERT_FALSE(Digest().empty());
  EXPECT_FALSE(OptionsOpenWith(""));
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(form->CheckPassword(""));
  EXPECT_EQ(TfrmMain::MakePasswordDigest(""), "");
}

// ---- Changing.

TEST_F(SettingsPasswordTest, ChangingNeedsTheCurrentPasswordAndTwoEqualNewEntries) {
  StartWithPassword("old");
  const std::string oldDigest = Digest();
  struct Case {
    std::vector<QString> entries;  // current, new, new again
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {{"wrong", "new", "new"}, kWrong},
           {{"", "new", "new"}, kWrong},
           {{"old", "new", "neW"}, "新しいパスワードが間違っています。"},
           {{"old", "", ""}, "新しいパスワードが間違っています。"},
       }) {
    SCOPED_TRACE(c.entries[0].toStdString() + "/" + c.entries[1].toStdString() + "/" + c.entries[2].toStdString());
    Choose(form->mmChgPassword, c.entries);
    ExpectOnlyBox(c.message, kWarning, platform::MbIconExclamation, kMenuChgPassword);
    EXPECT_EQ(form->busyDialog, 0);
    EXPECT_EQ(Digest(), oldDigest);
    EXPECT_EQ(Items(), ItemsWithPassword());
  }

  Choose(form->mmChgPassword, {"old", "新しい", "新しい"});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->caption, "パスワードの変更");
  EXPECT_TRUE(shown->current);
  EXPECT_TRUE(shown->fresh);
  EXPECT_EQ(shown->focus, dialog.edtPassword);
  EXPECT_EQ(shown->busy, kMenuChgPassword);
  EXPECT_EQ(form->passwordMode, 2);
  ExpectOnlyBox("パスワードを変更しました。", "Vantorel", platform::MbIconInformation, kMenuChgPassword);
  EXPECT_EQ(form->busyDialog, 0);
  EXPECT_NE(Digest(), oldDigest);
  EXPECT_EQ(OnOff(), 1);
  EXPECT_EQ(Items(), ItemsWithPassword());
  EXPECT_FALSE(OptionsOpenWith("old"));
  EXPECT_TRUE(OptionsOpenWith("新しい"));
}

// ---- Deleting.

TEST_F(SettingsPasswordTest, DeletingWithTheRightPasswordFreesTheOptions) {
  StartWithPassword("pw");
  const std::string digest = Digest();
  for (const char* entry : {"PW", ""}) {
    SCOPED_TRACE(entry);
    Choose(form->mmDelPassword, {entry});
    ExpectOnlyBox(kWrong, kWarning, platform::MbIconExclamation, kMenuDelPassword);
    EXPECT_EQ(Digest(), digest);
    EXPECT_EQ(OnOff(), 1);
    EXPECT_EQ(Items(), ItemsWithPassword());
  }

  Choose(form->mmDelPassword, {"pw"});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->caption, "パスワードを入力してください。");
  EXPECT_EQ(shown->busy, kMenuDelPassword);
  ExpectOnlyBox("パスワードを削除しました。", "Vantorel", platform::MbIconInformation, kMenuDelPassword);
  EXPECT_EQ(form->busyDialog, 0);
  EXPECT_EQ(Digest(), "15063918");
  EXPECT_EQ(OnOff(), 2);
  EXPECT_EQ(Items(), ItemsWithoutPassword());
  form->mmOption->trigger();
  EXPECT_EQ(optionsShown, 1);

  // Even a gate switched on again by hand opens for no entry against the fixed text.
  SetInteger("PGSpoolOnOff", 1);
  for (const char* entry : {"15063918", "", "pw"}) {
    SCOPED_TRACE(entry);
    EXPECT_FALSE(OptionsOpenWith(entry));
  }
}

// ---- A registry that does not take the change.

TEST_F(SettingsPasswordTest, AWriteThatFailsShowsAnErrorAndChangesNothing) {
  struct Case {
    const char* name;
    bool passwordSet;
    QAction* TfrmMain::*item;
    std::vector<QString> entries;
    const char* message;
    int busy;  // while the box is open
  };
  for (const Case& c : std::vector<Case>{
           {"set", false, &TfrmMain::mmSetPassword, {"new", "new"}, "パスワードを設定できませんでした。",
            kMenuVersionOrPassword},
           {"change", true, &TfrmMain::mmChgPassword, {"old", "new", "new"}, "パスワードを変更できませんでした。",
            kMenuChgPassword},
           {"delete", true, &TfrmMain::mmDelPassword, {"old"}, "パスワードを削除できませんでした。", kMenuDelPassword},
       }) {
    SCOPED_TRACE(c.name);
    TempRoot fresh;
    if (c.passwordSet) {
      StartWithPassword("old");
    } else {
      SetInteger("VantorelStatus", 0);  // the hive exists and can be read
      Construct();
    }
    const std::string digest = Digest();
    const int onOff = OnOff();
    const std::vector<bool> items = Items();
    {
      // The hive can be read but not written: no file of this process may grow.
      FileSizeLimit noWrites(0);
      Choose((*form).*c.item, c.entries);
    }
    ExpectOnlyBox(c.message, "Vantorel Error", platform::MbIconStop, c.busy);
    EXPECT_EQ(form->busyDialog, 0);
    EXPECT_EQ(Items(), items);
    EXPECT_EQ(Digest(), digest);
    EXPECT_EQ(OnOff(), onOff);
  }
}

// A value that the machine hive refuses to store from now on, as a full disk would, while
// every other write is stored as ever: any write of it, or only the write of the given data.
struct Refusal {
  const char* name;
  const char* onlyData = nullptr;  // an SQL blob, as the hive keeps the value
};
// The integer 1 as the hive keeps it: its 4 bytes, lowest first.
constexpr const char* kStoredOne = "x'01000000'";

void Refuse(const Refusal& refusal) {
  std::string when = std::string("NEW.name = '") + refusal.name + "' COLLATE NOCASE";
  if (refusal.onlyData != nullptr) when += std::string(" AND NEW.data = ") + refusal.onlyData;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(platform::MachineHivePath().c_str(), &db), SQLITE_OK);
  for (const char* event : {"INSERT", "UPDATE"}) {
    const std::string sql = std::string("CREATE TRIGGER refuse_") + refusal.name + "_" + event + " BEFORE " + event +
                            " ON reg_value WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  sqlite3_close(db);
}

// Setting writes the digest before "PGSpoolOnOff", deleting "PGSpoolOnOff" before the fixed
// text, and a deletion whose fixed text is refused puts "PGSpoolOnOff" back: whichever write
// fails, the options stay reachable, at once or with the password the user still has, and
// the menu says which.
TEST_F(SettingsPasswordTest, AWriteRefusedHalfwayLeavesTheMenuAsTheOptionsAreGuarded) {
  struct Case {
    const char* name;
    std::vector<Refusal> refused;
    bool passwordSet;  // before: the set item, else the delete item
    bool gateAsks;     // afterwards the options item asks for the old password
  };
  for (const Case& c : std::vector<Case>{
           {"setting, the digest", {{"PGSpoolSize"}}, false, false},
           {"setting, the switch", {{"PGSpoolOnOff"}}, false, false},
           {"deleting, the fixed text", {{"PGSpoolSize"}}, true, true},
           {"deleting, the switch", {{"PGSpoolOnOff"}}, true, true},
           {"deleting, the fixed text and the switch put back",
            {{"PGSpoolSize"}, {"PGSpoolOnOff", kStoredOne}},
            true,
            false},
       }) {
    SCOPED_TRACE(c.name);
    TempRoot fresh;
    if (c.passwordSet) {
      StartWithPassword("old");
      for (const Refusal& refusal : c.refused) Refuse(refusal);
      Choose(form->mmDelPassword, {"old"});
    } else {
      SetInteger("VantorelStatus", 0);
      Construct();
      for (const Refusal& refusal : c.refused) Refuse(refusal);
      Choose(form->mmSetPassword, {"new", "new"});
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Vantorel Error");
    EXPECT_EQ(Items(), c.gateAsks ? ItemsWithPassword() : ItemsWithoutPassword());

    optionsShown = 0;
    if (c.gateAsks) {
      EXPECT_TRUE(OptionsOpenWith("old"));
    } else {
      ASSERT_NE(OnOff(), 1);  // else the password dialog would wait for an answer
      form->mmOption->trigger();
      EXPECT_EQ(optionsShown, 1);
    }
  }
}

// ---- One window at a time.

TEST_F(SettingsPasswordTest, EveryItemIsRefusedWhileAnyMenuWindowIsOpen) {
  StartWithPassword("pw");
  form->mmSetPassword->setEnabled(true);  // so that all four can be chosen
  for (int open = 1; open <= 6; ++open) {
    SCOPED_TRACE(open);
    for (QAction* item : {form->mmOption, form->mmSetPassword, form->mmChgPassword, form->mmDelPassword}) {
      boxes.clear();
      form->busyDialog = open;
      item->trigger();  // a ModalAnswerer would fail: no dialog may come
      ExpectOnlyBox(kRefusal, kWarning, platform::MbIconExclamation, open);
      EXPECT_EQ(form->busyDialog, open);
    }
  }
  EXPECT_EQ(optionsShown, 0);
  EXPECT_EQ(OnOff(), 1);
}

TEST_F(SettingsPasswordTest, ItemsChosenWhileAFlowIsOpenAreRefused) {
  StartWithPassword("pw");
  const auto chooseOthers = [this] {
    for (QAction* item : {form->mmOption, form->mmChgPassword, form->mmDelPassword, form->mmPrintCalc})
      item->trigger();
  };
  // While the password dialog of the gate is open, and while the options dialog is.
  duringDialog = chooseOthers;
  duringOptions = chooseOthers;
  EXPECT_TRUE(OptionsOpenWith("pw"));
  ASSERT_EQ(boxes.size(), 8u);
  for (const Box& box : boxes) EXPECT_EQ(box.text, kRefusal);
  EXPECT_EQ(optionsShown, 1);
  duringOptions = nullptr;

  // While the change dialog is open, and while its box is.
  boxes.clear();
  duringDialog = [this, chooseOthers] {
    chooseOthers();
    duringBox = chooseOthers;  // the next box is the flow's own
  };
  Choose(form->mmChgPassword, {"pw", "x", "y"});
  ASSERT_EQ(boxes.size(), 9u);
  EXPECT_EQ(boxes[4].text, "新しいパスワードが間違っています。");
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u}) EXPECT_EQ(boxes[i].text, kRefusal) << i;
  EXPECT_EQ(form->busyDialog, 0);
}

}  // namespace
