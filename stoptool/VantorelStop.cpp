// The stop tool VantorelStop: asks a running Vantorel to end and shows when it has.
#include "platform/gui/GuiApplication.h"
#include "stoptool/StartUp.h"

int main(int argc, char** argv) {
  // The program has no command line: argc and argv serve the class library alone.
  platform::TApplication application(argc, argv);
  return RunStopTool();
}
