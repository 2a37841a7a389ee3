#include "reports/Option.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <cstdint>
#include <optional>

#include "monitor/MainForm.h"
#include "platform/gui/Application.h"
#include "platform/gui/FolderBrowser.h"
#include "platform/os/FileSearch.h"
#include "platform/os/Folders.h"
#include "platform/os/LastError.h"
#include "platform/text/TextStream.h"
#include "shared/DesignFont.h"
#include "shared/dmRegistry.h"

TdlgOption* dlgOption = nullptr;

namespace {

constexpr const char* kDataFilePattern = "PrintData*.dat";
constexpr const char* kTemporaryPrefix = "prn";
constexpr const char* kErrorCaption = "Vantorel Error";  // boxes with the system's reason, as the reader's own

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

int MonthKey(const platform::SystemTime& time) { return time.year * 12 + time.month; }

QString DateText(const platform::SystemTime& time) {
  return QString::asprintf("%4d/%02d/%02d", time.year, time.month, time.day);
}

QPushButton* Button(QWidget* parent, const QRect& bounds, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setGeometry(bounds);
  return button;
}

QLabel* Label(QWidget* parent, QPoint at, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->move(at);
  label->adjustSize();
  return label;
}

// Each run of the deletion ends at the first rewrite that fails, with this box.
void ShowRewriteError() { platform::MessageBox("DATA File open error", "error", platform::MbIconStop); }

// A file replaced whose folder could then not be synced: the run goes on, but the user learns
// that a crash may yet bring the old content back.
void ShowUnsyncedReplace(const std::string& path, int error) {
  const std::string text =
      "データファイルを置き換えましたが、ディスクへの書き込みを確かめられません。"
      "停電などで元の内容に戻ることがあります:\n" +
      path + "\n" + platform::ErrorText(error);
  platform::MessageBox(text, kErrorCaption, platform::MbIconStop);
}

}  // namespace

TdlgOption::TdlgOption(QWidget* owner) : QDialog(owner) {
  setWindowTitle(Text("オプション"));
  // A title bar without buttons: a showing ends through OK (Enter) or Cancel (Escape).
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(447, 329);
  setFont(DesignFont());

  Bevel1 = new QFrame(this);
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 433, 265);
  ledDataDirectoryName =
      new TLabeledEdit(this, QRect(32, 40, 337, 20), Text("データファイル格納ディレクトリ"), TLabeledEdit::lpAbove);
  Button1 = Button(this, QRect(376, 40, 41, 21), Text("変更"));
  Button1->setAutoDefault(false);  // Enter means OK, also while the browse button has the focus

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setGeometry(32, 88, 385, 169);
  ledFileCount = new TLabeledEdit(GroupBox1, QRect(112, 16, 73, 20), Text("ファイル数"), TLabeledEdit::lpLeft);
  ledFileSize = new TLabeledEdit(GroupBox1, QRect(112, 40, 73, 20), Text("ファイル総容量"), TLabeledEdit::lpLeft);
  Label3 = Label(GroupBox1, QPoint(190, 46), Text("バイト"));
  ledStartDay = new TLabeledEdit(GroupBox1, QRect(112, 64, 73, 20), Text("データ日付"), TLabeledEdit::lpLeft);
  ledEndDay = new TLabeledEdit(GroupBox1, QRect(224, 64, 73, 20), Text("～   "), TLabeledEdit::lpLeft);
  CheckBox1 = new QCheckBox(Text("印刷データを削除"), GroupBox1);
  CheckBox1->setGeometry(32, 96, 121, 22);
  pnlYaerMonth = new TPanel(GroupBox1);
  pnlYaerMonth->setFrameStyle(QFrame::Panel | QFrame::Sunken);  // lowered inner and outer bevel
  pnlYaerMonth->setLineWidth(2);
  pnlYaerMonth->setGeometry(80, 120, 121, 21);
  BitBtn1 = Button(pnlYaerMonth, QRect(2, 2, 17, 17), QString());
  BitBtn1->setIcon(TriangleGlyph(true));
  BitBtn2 = Button(pnlYaerMonth, QRect(102, 2, 17, 17), QString());
  BitBtn2->setIcon(TriangleGlyph(false));
  for (QPushButton* arrow : {BitBtn1, BitBtn2}) {
    arrow->setIconSize(QSize(9, 9));
    arrow->setAutoDefault(false);
  }
  Label2 = Label(GroupBox1, QPoint(208, 128), Text("以前のデータを消去する。"));

  OKBtn = Button(this, QRect(150, 292, 75, 25), Text("OK"));
  OKBtn->setDefault(true);
  CancelBtn = Button(this, QRect(225, 292, 75, 25), Text("キャンセル"));

  connect(ledDataDirectoryName, &QLineEdit::textChanged, this, [this] { ledDataDirectoryNameChange(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn2); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

TdlgOption::~TdlgOption() = default;

void TdlgOption::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TdlgOption::reject() { CancelBtnClick(); }

int TdlgOption::exec() {
  const int result = QDialog::exec();
  if (cancelPending_) {
    const DataLockHold hold;
    PutBackFolder();
  }
  return result;
}

void TdlgOption::FormShow() {
  if (const QScreen* shown = screen()) {
    const QSize outer = frameGeometry().size();
    move((shown->geometry().width() - outer.width()) / 2, (shown->geometry().height() - outer.height()) / 2);
  }
  orgDataDirectory = frmMain->dataFileDirectory;
  cancelPending_ = false;
  // Runs ledDataDirectoryNameChange only when the text changes.
  ledDataDirectoryName->setText(QString::fromStdString(frmMain->dataFileDirectory));
  GroupBox1->setTitle(QString::fromStdString(frmMain->dataFileDirectory));
  ShowDataFileStatistics();
  CheckBox1->setChecked(false);
  CheckBox1Click();
}

void TdlgOption::ledDataDirectoryNameChange() {
  bool taken = false;
  {
    const DataLockHold hold;
    const std::string folder = ledDataDirectoryName->text().toStdString();
    taken = platform::IsFolder(folder);
    GroupBox1->setEnabled(taken);
    OKBtn->setEnabled(taken);
    if (taken) {
      frmMain->dataFileDirectory = folder;
      GroupBox1->setTitle(ledDataDirectoryName->text());
    } else {
      platform::MessageBox("ディレクトリが正しくない。", "ERROR", platform::MbIconStop);
    }
  }
  // The statistics take the lock themselves, and it is not re-entrant.
  if (taken) ShowDataFileStatistics();
}

void TdlgOption::Button1Click() {
  const std::optional<std::string> chosen =
      platform::BrowseForFolder("データファイル格納ディレクトリを選択してください。", frmMain->dataFileDirectory);
  if (chosen) ledDataDirectoryName->setText(QString::fromStdString(*chosen));
}

void TdlgOption::CheckBox1Click() {
  const bool ticked = CheckBox1->isChecked();
  for (QWidget* control : {static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(BitBtn2),
                           static_cast<QWidget*>(Label2), static_cast<QWidget*>(pnlYaerMonth)}) {
    control->setEnabled(ticked);
  }
  QPalette colours = pnlYaerMonth->palette();
  const QColor text = ticked ? palette().color(QPalette::Active, QPalette::WindowText)
                             : palette().color(QPalette::Disabled, QPalette::WindowText);
  colours.setColor(QPalette::Active, QPalette::WindowText, text);
  colours.setColor(QPalette::Inactive, QPalette::WindowText, text);
  colours.setColor(QPalette::Disabled, QPalette::WindowText, text);
  pnlYaerMonth->setPalette(colours);
}

void TdlgOption::BitBtn1Click(QObject* sender) {
  pnlYaerMonth->Tag += sender == BitBtn1 ? -1 : 1;
  const int key = pnlYaerMonth->Tag;
  ShowMonth((key - 1) / 12, (key - 1) % 12 + 1);
}

void TdlgOption::ShowMonth(int year, int month) {
  pnlYaerMonth->setText(QString::asprintf("%4d年%02d月", year, month));
}

void TdlgOption::ShowDataFileStatistics() {
  const DataLockHold hold;
  int count = 0;
  int64_t total = 0;  // 64 bits: the data files of a busy folder pass 2 GiB together
  std::optional<platform::SystemTime> earliest;
  platform::SystemTime latest;
  for (const std::string& name : platform::FindFiles(ledDataDirectoryName->text().toStdString(), kDataFilePattern)) {
    ++count;
    const std::string path = frmMain->dataFileDirectory + "/" + name;
    const std::optional<int64_t> size = platform::ReadableFileSize(path);
    if (!size) continue;
    total += *size;
    for (bool first = true; frmMain->ReadDataRecord(first, false, path); first = false) {
      const DataRecord& record = frmMain->readRecord;
      if (record.jobId == -1) continue;
      if (!earliest) {
        earliest = latest = record.time;
        continue;
      }
      if (CompareRecordDates(record.time, *earliest) == -1) earliest = record.time;
      if (CompareRecordDates(record.time, latest) == 1) latest = record.time;
    }
  }
  ledFileCount->setText(QString::number(count));
  ledFileSize->setText(QString::number(total));
  // Files with bytes but no valid record have no dates either: nothing to delete.
  if (count != 0 && total != 0 && earliest) {
    ledStartDay->setText(DateText(*earliest));
    ledEndDay->setText(DateText(latest));
    ShowMonth(earliest->year, earliest->month);
    pnlYaerMonth->Tag = MonthKey(*earliest);
    CheckBox1->setEnabled(true);
  } else {
    ledStartDay->clear();
    ledEndDay->clear();
    pnlYaerMonth->clear();
    pnlYaerMonth->Tag = 0;
    CheckBox1->setEnabled(false);
  }
}

int TdlgOption::CompareRecordDates(const platform::SystemTime& a, const platform::SystemTime& b) {
  // Year, month and day as one number, each an unsigned 16-bit field, the year the highest:
  // comparing the numbers compares the fields in that order.
  const auto date = [](const platform::SystemTime& t) {
    return uint64_t{t.year} << 32 | uint64_t{t.month} << 16 | uint64_t{t.day};
  };
  const uint64_t x = date(a);
  const uint64_t y = date(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

void TdlgOption::OKBtnClick() {
  {
    const DataLockHold hold;
    if (CheckBox1->isChecked()) DeleteOlderRecords();
    // The folder is stored last: a stop that closes the dialog while a box of the deletion is
    // open cancels this showing, and the folder stored before it stays.
    if (cancelPending_) return;
    const std::string folder = ledDataDirectoryName->text().toStdString();
    if (folder != orgDataDirectory) {
      dmRegistryCtl->WriteString(platform::HKEY_LOCAL_MACHINE, kSettingKey, "DataFileDirectory", folder);
      platform::MakeFolderPath(folder);
    }
  }
  accept();
}

void TdlgOption::CancelBtnClick() {
  // A stop closes the dialog whatever it is doing, also while the lock is taken lower on this
  // very stack (a box of OK's deletion or of the folder check) or by a watcher that waits on
  // this thread for its box: a wait for the lock would never end. The folder then goes back
  // once the showing has ended.
  if (const DataLockTry hold; hold.Taken()) {
    PutBackFolder();
  } else {
    cancelPending_ = true;
  }
  QDialog::reject();
}

void TdlgOption::PutBackFolder() {
  if (frmMain->dataFileDirectory != orgDataDirectory) frmMain->dataFileDirectory = orgDataDirectory;
}

// Every data file keeps only the records after the chosen month. Each file is replaced in one
// step by a rewrite that holds the file's own lock, so that neither a crash nor another
// computer's append meanwhile can lose a record.
void TdlgOption::DeleteOlderRecords() {
  const int key = pnlYaerMonth->Tag;
  const std::string& folder = frmMain->dataFileDirectory;
  for (const std::string& name : platform::FindFiles(ledDataDirectoryName->text().toStdString(), kDataFilePattern)) {
    if (cancelPending_) return;  // a stop has closed the dialog during a box of this run
    const std::string path = folder + "/" + name;
    platform::TextFileRewrite rewrite;
    if (!rewrite.CreateTemporary(folder, kTemporaryPrefix)) {
      ShowRewriteError();
      return;
    }
    // A file that cannot be opened or read is left as it is: its rewrite would lose it.
    if (!rewrite.LockTarget(path)) {
      platform::MessageBox(frmMain->LastErrorText(), kErrorCaption, platform::MbIconStop);
      continue;
    }
    for (bool first = true; frmMain->ReadDataRecord(first, false, path); first = false) {
      const DataRecord& record = frmMain->readRecord;
      if (record.jobId != -1 && MonthKey(record.time) > key) rewrite.Write(DataLine(record));
    }
    if (frmMain->dataFile.OpenFailed()) continue;  // the reader has shown why
    if (const int error = frmMain->dataFile.ReadError(); error != 0) {
      platform::MessageBox(platform::ErrorText(error), kErrorCaption, platform::MbIconStop);
      continue;
    }
    if (!rewrite.Replace()) {
      ShowRewriteError();
      return;
    }
    if (const int error = rewrite.FolderSyncError(); error != 0) ShowUnsyncedReplace(path, error);
  }
}
