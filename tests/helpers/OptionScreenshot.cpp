// Draws the options dialog over a data folder into a PNG, as it shows once the deletion is
// ticked and the month stepped on by one, for the documentation:
//   option_screenshot <data folder> <out.png>
// Run it with a VANTOREL_ROOT of its own: the main form reads its hive there.
#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "monitor/MainForm.h"
#include "platform/DesignFonts.h"
#include "platform/SimpleEvent.h"
#include "reports/Option.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: option_screenshot <data folder> <out.png>\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  platform::SubstituteDesignFonts();
  TfrmMain form;
  form.dataLock = std::make_unique<platform::TSimpleEvent>(true);
  form.dataFileDirectory = argv[1];
  frmMain = &form;
  TdlgOption dialog;
  dialog.show();
  dialog.CheckBox1->click();
  dialog.BitBtn2->click();
  QApplication::processEvents();
  const bool saved = dialog.grab().save(argv[2], "PNG");
  frmMain = nullptr;
  return saved ? 0 : 1;
}
