#include "platform/gui/GuiApplication.h"

#include <exception>

#include "platform/gui/Application.h"

namespace platform {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

void ShowCurrentException() {
  std::string message;  // an exception of no known class is shown with an empty message
  try {
    throw;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  MessageBox(message, QCoreApplication::applicationName().toStdString(), MbIconStop);
}

}  // namespace platform
