#include "reports/PrintCalc.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "monitor/LogCodes.h"
#include "monitor/MainForm.h"
#include "monitor/dmLogging.h"
#include "platform/gui/Application.h"
#include "platform/gui/BusyCursor.h"
#include "platform/gui/FormPlacement.h"
#include "platform/os/FileSearch.h"
#include "platform/os/SystemTime.h"
#include "platform/text/CodePage.h"
#include "shared/DesignFont.h"
#include "shared/dmRegistry.h"

TfrmPrintCalc* frmPrintCalc = nullptr;

namespace {

constexpr const char* kComboIndexValue = "PrinterComboIndex";
constexpr size_t kNameWidth = 40;
// The last line when the table has no room for a further name: the pages of every name
// beyond the table, so that each line's sum stays true and the lines add up to the total.
constexpr const char* kUnlistedNames = "（128件を超えた名前の合計）";


QPushButton* Button(QWidget* owner, const char* caption, const QRect& place) {
  auto* button = new QPushButton(QString::fromUtf8(caption), owner);
  button->setGeometry(place);
  // The design has no default button: Enter runs nothing.
  button->setAutoDefault(false);
  return button;
}

QLabel* Label(QWidget* owner, const char* caption, QPoint place) {
  auto* label = new QLabel(QString::fromUtf8(caption), owner);
  label->move(place);
  label->adjustSize();
  return label;
}

std::string Count(int pages) {
  char text[16];
  std::snprintf(text, sizeof text, "%5d", pages);
  return text;
}

// "%s [%5d枚]"
std::string TallyLine(const std::string& name, int pages) { return name + " [" + Count(pages) + "枚]"; }

// The sums are 32-bit and wrap around, as the records' counts do.
int Add32(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// A "PrinterComboIndex" that the registry cannot read counts as a missing one: 0.
int ReadComboIndex() {
  try {
    return frmMain->registry->ReadInteger(platform::HKEY_LOCAL_MACHINE, kSettingKey, kComboIndexValue);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace


TfrmPrintCalc::TfrmPrintCalc(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QString::fromUtf8("印刷情報の集計"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  setFont(DesignFont());

  Panel1 = new TPanel(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setFixedHeight(81);
  Label1 = Label(Panel1, "プリンタの選択", {16, 8});
  cmbPrinterName = new QComboBox(Panel1);
  cmbPrinterName->setEditable(true);
  cmbPrinterName->setInsertPolicy(QComboBox::NoInsert);
  cmbPrinterName->setGeometry(16, 24, 225, 21);
  // A typed name is the printer as typed and selects none, even where it was picked from
  // the list before: no completion from the list, and leaving the box does not look the
  // text up in the list (letter case ignored) to select an entry.
  cmbPrinterName->setCompleter(nullptr);
  disconnect(cmbPrinterName->lineEdit(), &QLineEdit::editingFinished, cmbPrinterName, nullptr);
  connect(cmbPrinterName->lineEdit(), &QLineEdit::textEdited, this, [this] { SetPrinterItemIndex(-1); });
  Label2 = Label(Panel1, "集計年月", {248, 8});
  pnlYaerMonth = new TPanel(Panel1);
  pnlYaerMonth->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnlYaerMonth->setLineWidth(2);
  pnlYaerMonth->setGeometry(248, 24, 129, 21);
  BitBtn1 = Button(pnlYaerMonth, "", {2, 2, 17, 17});
  BitBtn1->setIcon(TriangleGlyph(true));
  BitBtn1->setIconSize({9, 9});
  BitBtn2 = Button(pnlYaerMonth, "", {110, 2, 17, 17});
  BitBtn2->setIcon(TriangleGlyph(false));
  BitBtn2->setIconSize({9, 9});
  rbtComputer = new QRadioButton(QString::fromUtf8("コンピュータ別集計"), Panel1);
  rbtComputer->setGeometry(16, 56, 129, 17);
  rbtUser = new QRadioButton(QString::fromUtf8("ユーザー別集計"), Panel1);
  rbtUser->setGeometry(144, 56, 129, 17);
  btnCalc = Button(Panel1, "集計", {312, 51, 65, 25});

  Panel2 = new TPanel(this);
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel2->setFixedHeight(34);
  Button1 = Button(Panel2, "閉じる", {8, 5, 97, 25});

  Memo1 = new QPlainTextEdit(this);
  Memo1->setFont(DesignFont(12, kDesignFixedFont));
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setTabChangesFocus(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(Memo1, 1);
  layout->addWidget(Panel2);
  resize(514, 540);  // the design's client area: 514 x 425 for the memo between the panels

  setTabOrder(cmbPrinterName, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
  setTabOrder(BitBtn2, rbtComputer);
  setTabOrder(rbtComputer, rbtUser);
  setTabOrder(rbtUser, btnCalc);
  setTabOrder(btnCalc, Button1);
  setTabOrder(Button1, Memo1);

  connect(BitBtn1, &QPushButton::clicked, this, &TfrmPrintCalc::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TfrmPrintCalc::BitBtn2Click);
  connect(btnCalc, &QPushButton::clicked, this, &TfrmPrintCalc::btnCalcClick);
  connect(Button1, &QPushButton::clicked, this, &TfrmPrintCalc::Button1Click);
  FormCreate();
}

void TfrmPrintCalc::FormCreate() { platform::CentreOnScreen(*this); }

void TfrmPrintCalc::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TfrmPrintCalc::FormShow() {
  Memo1->clear();
  if (cmbPrinterName->count() == 0) {
    cmbPrinterName->clear();
    cmbPrinterName->clearEditText();
    for (int i = 0; i < frmMain->printerCount; ++i) {
      cmbPrinterName->addItem(QString::fromStdString(frmMain->printerNames[i]));
      if (i == 0) {
        // Adding the first entry must not select it: the stored choice decides.
        SetPrinterItemIndex(-1);
        cmbPrinterName->setEditText(QString::fromStdString(frmMain->printerNames[0]));
      }
    }
    SetPrinterItemIndex(ReadComboIndex());
  }
  if (pnlYaerMonth->Tag == 0) {
    const platform::SystemTime today = platform::LocalTime();
    pnlYaerMonth->Tag = today.year * 12 + today.month;
  }
  ShowCalcMonth();
  rbtComputer->setChecked(true);
}

void TfrmPrintCalc::ShowCalcMonth() {
  const int k = pnlYaerMonth->Tag - 1;
  pnlYaerMonth->setText(QString::fromUtf8("%1年%2月").arg(k / 12).arg(k % 12 + 1));
}

void TfrmPrintCalc::BitBtn1Click() {
  --pnlYaerMonth->Tag;
  ShowCalcMonth();
}

void TfrmPrintCalc::BitBtn2Click() {
  ++pnlYaerMonth->Tag;
  ShowCalcMonth();
}

int TfrmPrintCalc::PrinterItemIndex() const { return cmbPrinterName->currentIndex(); }

void TfrmPrintCalc::SetPrinterItemIndex(int index) {
  if (index >= 0 && index < cmbPrinterName->count()) {
    cmbPrinterName->setCurrentIndex(index);
    return;
  }
  if (cmbPrinterName->currentIndex() == -1) return;
  // No printer selected, the text kept as it stands (and the cursor where it was).
  QLineEdit* edit = cmbPrinterName->lineEdit();
  const QString text = edit->text();
  const int cursor = edit->cursorPosition();
  cmbPrinterName->setCurrentIndex(-1);
  edit->setText(text);
  edit->setCursorPosition(cursor);
}

void TfrmPrintCalc::btnCalcClick() {
  Memo1->clear();
  {
    const platform::TBusyCursor busy;
    const DataLockHold hold;
    const int k = pnlYaerMonth->Tag - 1;
    calcCount = 0;
    calcTotal = 0;
    calcUnlisted = 0;
    calcOverflow = false;
    frmMain->log->WriteLog(kLogTallyPrinterIndex, PrinterItemIndex());
    ReadDataFolder(k / 12, k % 12 + 1, cmbPrinterName->currentText().toStdString());
  }
  if (calcCount == 0) {
    platform::MessageBox("印刷データがありません。", "Vantorel", platform::MbIconStop);
    return;
  }
  Memo1->setPlainText(QString::fromStdString(Output()));
}

// Every record of the month whose printer, with the selected printer's server in front,
// is the box's text, added to its computer's or user's entry.
void TfrmPrintCalc::ReadDataFolder(int year, int month, const std::string& printer) {
  const int index = PrinterItemIndex();
  const std::string prefix =
      index >= 0 && !frmMain->serverNames[index].empty() ? frmMain->serverNames[index] + "\\" : std::string();
  // The text without the prefix is what a record's printer must be; a text that does not
  // begin with the prefix matches no record, but every file is still read.
  const bool prefixed = printer.compare(0, prefix.size(), prefix) == 0;
  const std::string_view printerName = std::string_view(printer).substr(prefixed ? prefix.size() : 0);
  const bool perComputer = rbtComputer->isChecked();
  const std::string& folder = frmMain->dataFileDirectory;
  const DataRecord& record = frmMain->readRecord;
  for (const std::string& file : platform::FindFiles(folder, "PrintData*.dat")) {
    const std::string path = folder + "/" + file;
    for (bool first = true; frmMain->ReadDataRecord(first, false, path); first = false) {
      if (record.jobId == -1 || !prefixed || record.printerName != printerName) continue;
      if (record.time.year != year || record.time.month != month) continue;
      AddToEntry(perComputer ? record.machineName : record.userName, record.printed);
      calcTotal = Add32(calcTotal, record.printed);
    }
  }
}

// The first entry of that name gets the pages; a new name takes the first free entry while
// there is one.
void TfrmPrintCalc::AddToEntry(std::string_view name, int printed) {
  for (int i = 0; i < calcCount; ++i) {
    if (calcNames[i] == name) {
      calcPages[i] = Add32(calcPages[i], printed);
      return;
    }
  }
  if (calcCount == kMaxEntries) {
    calcOverflow = true;
    calcUnlisted = Add32(calcUnlisted, printed);
    return;
  }
  calcNames[calcCount] = name;
  calcPages[calcCount] = printed;
  ++calcCount;
}

std::string TfrmPrintCalc::Output() const {
  std::string text = TallyLine(cmbPrinterName->currentText().toStdString(), calcTotal) + "\n\n";
  for (int i = 0; i < calcCount; ++i) text += "  " + TallyLine(platform::PadRight(calcNames[i], kNameWidth), calcPages[i]) + "\n";
  if (calcOverflow) text += "  " + TallyLine(platform::PadRight(kUnlistedNames, kNameWidth), calcUnlisted) + "\n";
  text.pop_back();
  return text;
}

void TfrmPrintCalc::Button1Click() { close(); }

// Every way a dialog closes ends here: the close button, the title bar and a reject() of
// whoever closes the open windows.
void TfrmPrintCalc::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TfrmPrintCalc::FormClose() {
  frmMain->registry->WriteInteger(platform::HKEY_LOCAL_MACHINE, kSettingKey, kComboIndexValue, PrinterItemIndex());
}

// The window has no Cancel button: Escape closes nothing, as in the design.
void TfrmPrintCalc::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}
