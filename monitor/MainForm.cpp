#include "monitor/MainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>

#include "monitor/dmLogging.h"
#include "monitor/trdSpoolWatch.h"
#include "platform/Application.h"
#include "platform/Timer.h"
#include "shared/dmRegistry.h"

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* owner) : QWidget(owner) {
  PopupMenu1 = new QMenu(this);
  auto item = [this](const char* text, void (TfrmMain::*handler)()) {
    QAction* action = PopupMenu1->addAction(QString::fromUtf8(text));
    if (handler != nullptr) connect(action, &QAction::triggered, this, handler);
    return action;
  };
  mmPrintCalc = item("印刷情報の集計(&C)...", &TfrmMain::mmPrintCalcClick);
  mmPrintLog = item("印刷ログの表示(&L)...", &TfrmMain::mmPrintLogClick);
  mmOption = item("オプション(&O)...", nullptr);
  N3 = PopupMenu1->addSeparator();
  mmSetPassword = item("パスワードの設定(&P)...", nullptr);
  mmChgPassword = item("パスワードの変更(&G)...", nullptr);
  mmDelPassword = item("パスワードの削除(&D)...", nullptr);
  N2 = PopupMenu1->addSeparator();
  mmVersion = item("バージョン情報(&V)...", &TfrmMain::mmVersionClick);
  N1 = PopupMenu1->addSeparator();
  N1->setVisible(false);
  mmExit = item("終了", &TfrmMain::mmExitClick);
  mmExit->setVisible(false);
  Timer1 = new platform::TTimer(this);
  Timer1->OnTimer = [this] { Timer1Timer(); };

  registry = new TdmRegistryCtl(this);
  const std::string programFolder = platform::ProgramFolder();
  log = new TdmLog(this);
  log->fileName = programFolder + "/log.txt";
  log->logTag = "KRNV";
  log->enabled = false;
  log->debugEnabled = false;

  const bool passwordSet = registry->ReadInteger(platform::HKEY_LOCAL_MACHINE, kSettingKey, "PGSpoolOnOff") == 1;
  mmSetPassword->setEnabled(!passwordSet);
  mmChgPassword->setEnabled(passwordSet);
  mmDelPassword->setEnabled(passwordSet);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TfrmMain::FormCreate() {}
void TfrmMain::FormClose() {}
void TfrmMain::Timer1Timer() {}
void TfrmMain::mmPrintCalcClick() {}
void TfrmMain::mmPrintLogClick() {}
void TfrmMain::mmVersionClick() {}
void TfrmMain::mmExitClick() { close(); }
int TfrmMain::GetPrinterCount() { return 0; }
std::string TfrmMain::GetPrinterName(int, std::string&) { return {}; }
