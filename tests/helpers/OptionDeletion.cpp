// The options dialog's deletion of older records, driven as a user drives it, for the tests
// that run it as another user (tests/scripts):
//   option_deletion <data folder> <year> <month>
// shows the dialog on the folder, ticks 印刷データを削除, steps the month from the one the
// statistics show to the given one with the arrows and presses OK, which deletes that
// month's records and every earlier one's. Each message box the run shows is answered OK and
// printed on standard output as "caption: text". Exit code 0 when no box came, 1 when one did.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "monitor/MainForm.h"
#include "platform/gui/Application.h"
#include "platform/os/SimpleEvent.h"
#include "reports/Option.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: option_deletion <data folder> <year> <month>\n");
    return 2;
  }
  QApplication app(argc, argv);
  int boxes = 0;
  platform::SetMessageBoxResponder([&boxes](const platform::MessageBoxCall& call) {
    std::printf("%s: %s\n", call.caption.c_str(), call.text.c_str());
    ++boxes;
    return 1;
  });
  TfrmMain form;
  form.dataLock = std::make_unique<platform::TSimpleEvent>(true);
  form.dataFileDirectory = argv[1];
  frmMain = &form;

  TdlgOption dialog;
  dialog.show();
  dialog.CheckBox1->click();
  const int key = std::atoi(argv[2]) * 12 + std::atoi(argv[3]);
  while (dialog.pnlYaerMonth->Tag < key) dialog.BitBtn2->click();
  while (dialog.pnlYaerMonth->Tag > key) dialog.BitBtn1->click();
  dialog.OKBtn->click();
  frmMain = nullptr;
  return boxes == 0 ? 0 : 1;
}
