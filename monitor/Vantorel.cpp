// The monitor program Vantorel.
#include "monitor/StartUp.h"
#include "platform/gui/GuiApplication.h"

int main(int argc, char** argv) {
  // The refusal of a second monitor is a message box, so the application object comes
  // first. The program has no command line: argc and argv serve the class library alone.
  platform::TApplication application(argc, argv);
  return RunMonitor();
}
