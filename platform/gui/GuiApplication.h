#pragma once
#include <QApplication>
#include <string>

namespace platform {

// The application object of a program with windows. An exception that an event handler
// lets through is shown in a message box and the message loop goes on, so one failed
// handler does not end the program.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an exception's message: a box with the application's title as caption and a stop
// icon. Use with the exception being handled (inside a catch block).
void ShowCurrentException();

}  // namespace platform
