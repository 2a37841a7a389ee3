#include "monitor/dlgPasswd.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "monitor/MainForm.h"
#include "platform/gui/FormPlacement.h"
#include "shared/DesignFont.h"

TPasswordDlg* PasswordDlg = nullptr;

namespace {

constexpr int kClientWidth = 347;
// The layouts' window heights count a title bar of 23 pixels and a dialog border of 3
// above and below; the window system draws its own frame around the client area.
constexpr int kDesignFrameHeight = 29;

struct Layout {
  const char* caption;
  bool current;  // the current password's label and edit are shown
  bool fresh;    // the new password's two labels and edits are shown
  int newTop1;   // tops of the new password's first and second edit (labels 6 lower);
  int newTop2;   // 0 leaves them where they are
  int windowHeight;
  int buttonTop;
};

Layout LayoutFor(int mode) {
  switch (mode) {
    case kPasswordChange:
      return {"パスワードの変更", true, true, 35, 59, 178, 99};
    case kPasswordSet:
      return {"パスワードの設定", false, true, 11, 35, 147, 75};
    default:
      return {"パスワードを入力してください。", true, false, 0, 0, 130, 59};
  }
}

QLabel* MakeLabel(QWidget* parent, const char* caption, int top) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setGeometry(8, top, 120, 12);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, int top) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(128, top, 201, 20);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* caption, int left) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setGeometry(left, 0, 75, 25);
  return button;
}

void PlaceLabelAndEdit(QLabel* label, QLineEdit* edit, int editTop) {
  label->move(label->x(), editTop + 6);
  edit->move(edit->x(), editTop);
}

}  // namespace

TPasswordDlg::TPasswordDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setFont(DesignFont());
  // Each character of an entry shows as "*", whatever the style would draw.
  setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));

  lblPassword = MakeLabel(this, "パスワードの入力 :", 17);
  edtPassword = MakeEdit(this, 11);
  OKBtn = MakeButton(this, "OK", 102);
  CancelBtn = MakeButton(this, "キャンセル", 182);
  lblNewPassword1 = MakeLabel(this, "新パスワードの入力 :", 17);
  edtNewPassword1 = MakeEdit(this, 11);
  lblNewPassword2 = MakeLabel(this, "新パスワードの再入力 :", 41);
  edtNewPassword2 = MakeEdit(this, 35);

  // Enter presses OK; Esc, like closing the window, cancels (QDialog's own reject).
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(edtPassword, edtNewPassword1);
  setTabOrder(edtNewPassword1, edtNewPassword2);
  setTabOrder(edtNewPassword2, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
}

TPasswordDlg::~TPasswordDlg() = default;

void TPasswordDlg::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TPasswordDlg::FormShow() {
  for (QLineEdit* edit : {edtPassword, edtNewPassword1, edtNewPassword2}) edit->clear();

  const Layout layout = LayoutFor(frmMain->passwordMode);
  setWindowTitle(QString::fromUtf8(layout.caption));
  lblPassword->setVisible(layout.current);
  edtPassword->setVisible(layout.current);
  for (QWidget* part : {static_cast<QWidget*>(lblNewPassword1), static_cast<QWidget*>(edtNewPassword1),
                        static_cast<QWidget*>(lblNewPassword2), static_cast<QWidget*>(edtNewPassword2)})
    part->setVisible(layout.fresh);
  if (layout.newTop1 != 0) {
    PlaceLabelAndEdit(lblNewPassword1, edtNewPassword1, layout.newTop1);
    PlaceLabelAndEdit(lblNewPassword2, edtNewPassword2, layout.newTop2);
  }
  (layout.current ? edtPassword : edtNewPassword1)->setFocus();
  setFixedSize(kClientWidth, layout.windowHeight - kDesignFrameHeight);
  OKBtn->move(OKBtn->x(), layout.buttonTop);
  CancelBtn->move(CancelBtn->x(), layout.buttonTop);

  platform::CentreOnScreen(*this);  // at every showing
}
