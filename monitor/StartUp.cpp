#include "monitor/StartUp.h"

#include <QApplication>

#include "monitor/MainForm.h"
#include "monitor/dlgPasswd.h"
#include "monitor/dmLogging.h"
#include "platform/gui/Application.h"
#include "platform/gui/ApplicationIcon.h"
#include "platform/gui/DesignFonts.h"
#include "platform/gui/GuiApplication.h"
#include "platform/os/CoreApplication.h"
#include "platform/os/Places.h"
#include "platform/os/SingleInstance.h"
#include "reports/Option.h"
#include "reports/PrintCalc.h"
#include "reports/PrintLog.h"
#include "reports/Version.h"
#include "shared/dmRegistry.h"

namespace {

// Every form and data module, once each and in this order. The main form comes first: its
// watchers reach it through frmMain while FormCreate starts them.
void CreateForms() {
  frmMain = new TfrmMain();
  frmMain->OnClosed = [] { QCoreApplication::exit(0); };
  frmMain->FormCreate();
  dmRegistryCtl = new TdmRegistryCtl();
  dmLog = new TdmLog();
  dlgOption = new TdlgOption();
  frmMain->ShowOption = [] { dlgOption->exec(); };
  AboutBox = new TAboutBox();
  frmMain->ShowVersion = [] { AboutBox->exec(); };
  frmPrintCalc = new TfrmPrintCalc();
  frmMain->ShowPrintCalc = [] { frmPrintCalc->exec(); };
  frmPrintLog = new TfrmPrintLog();
  frmMain->ShowPrintLog = [] { frmPrintLog->exec(); };
  PasswordDlg = new TPasswordDlg();
}

// As the application object frees its forms at the end: the last made goes first. A main
// form whose start failed halfway has not been closed: closing it stops its watchers, which
// would otherwise keep its deletion waiting for them for ever.
void DestroyForms() {
  if (frmMain != nullptr) frmMain->close();
  delete PasswordDlg;
  PasswordDlg = nullptr;
  delete frmPrintLog;
  frmPrintLog = nullptr;
  delete frmPrintCalc;
  frmPrintCalc = nullptr;
  delete AboutBox;
  AboutBox = nullptr;
  delete dlgOption;
  dlgOption = nullptr;
  delete dmLog;
  dmLog = nullptr;
  delete dmRegistryCtl;
  dmRegistryCtl = nullptr;
  delete frmMain;
  frmMain = nullptr;
}

}  // namespace

int RunMonitor() {
  platform::TSingleInstance instance(platform::SingleInstanceLockPath());
  if (!instance.Owned()) {
    platform::MessageBox("Vantorel already Start up", "Vantorel", platform::MbIconStop);
    return 1;
  }

  int exitCode = 0;
  try {
    platform::SetApplicationTitle("Vantorel v1.0");
    QApplication::setWindowIcon(platform::ApplicationIcon());
    platform::SubstituteDesignFonts();
    // The main form is never shown, and closing a dialog must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    CreateForms();
    // A monitor that cannot write its places has said so; it ends instead of losing jobs.
    if (frmMain->Recording()) QApplication::exec();
    else exitCode = 1;
  } catch (...) {
    platform::ShowCurrentException();
  }
  DestroyForms();
  instance.Release();
  return exitCode;
}
