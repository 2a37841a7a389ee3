#include "stoptool/StartUp.h"

#include <QApplication>

#include "platform/gui/ApplicationIcon.h"
#include "platform/gui/DesignFonts.h"
#include "platform/gui/GuiApplication.h"
#include "platform/os/CoreApplication.h"
#include "shared/dmRegistry.h"
#include "stoptool/MainForm.h"

namespace {

// The window first, so it is the main form; nothing here uses the global registry module.
void CreateForms() {
  Form1 = new TForm1();
  // The creation handler fares as any event handler: an error it lets through is shown, and
  // the window goes on as the handler left it.
  try {
    Form1->FormCreate();
  } catch (...) {
    platform::ShowCurrentException();
  }
  dmRegistryCtl = new TdmRegistryCtl();
}

void DestroyForms() {
  delete dmRegistryCtl;
  dmRegistryCtl = nullptr;
  delete Form1;
  Form1 = nullptr;
}

}  // namespace

int RunStopTool() {
  try {
    platform::SetApplicationTitle("Vantorelを終了する");
    QApplication::setWindowIcon(platform::ApplicationIcon());
    platform::SubstituteDesignFonts();
    CreateForms();
    Form1->show();
    QApplication::exec();  // until the window closes: it is the last one
  } catch (...) {
    platform::ShowCurrentException();
  }
  DestroyForms();
  return 0;
}
