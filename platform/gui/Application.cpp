#include "platform/gui/Application.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QMetaObject>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/os/CoreApplication.h"

namespace platform {
namespace {

std::mutex responderMutex;
MessageBoxResponder responder;
std::atomic<int> unattended{0};  // living UnattendedMessageBoxes
int openBoxes = 0;                // main thread only

QMessageBox::Icon IconOf(int flags) {
  switch (flags & 0xF0) {
    case MbIconStop:
      return QMessageBox::Critical;
    case MbIconExclamation:
      return QMessageBox::Warning;
    case MbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int WriteToStandardError(const MessageBoxCall& call) {
  std::string text = call.text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::fprintf(stderr, "%s: %s\n", call.caption.c_str(), text.c_str());
  return 1;
}

int ShowOnThisThread(const MessageBoxCall& call) {
  // A worker's box that was on its way while the program began to end is not shown either.
  if (unattended.load() > 0) return WriteToStandardError(call);
  QMessageBox box(IconOf(call.flags), QString::fromStdString(call.caption), QString::fromStdString(call.text),
                  QMessageBox::Ok);
  // A box asked for during long work under the busy cursor is answered with the ordinary
  // pointer.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
  ++openBoxes;
  box.exec();
  --openBoxes;
  if (busy) QApplication::restoreOverrideCursor();
  return 1;
}

}  // namespace

void SetMessageBoxResponder(MessageBoxResponder r) {
  std::lock_guard lock(responderMutex);
  responder = std::move(r);
}

int MessageBox(const std::string& text, const std::string& caption, int flags) {
  const MessageBoxCall call{text, caption, flags};
  if (unattended.load() > 0) return WriteToStandardError(call);
  MessageBoxResponder answer;
  {
    std::lock_guard lock(responderMutex);
    answer = responder;
  }
  if (answer) return answer(call);
  if (IsMainThread()) return ShowOnThisThread(call);
  int result = 0;
  QMetaObject::invokeMethod(
      qApp, [&] { result = ShowOnThisThread(call); }, Qt::BlockingQueuedConnection);
  return result;
}

int OpenMessageBoxCount() { return openBoxes; }

void CloseModalWindows() {
  // Closing or hiding a window takes it off the modal stack at once, so the next one out
  // comes up.
  QWidget* modal = QApplication::activeModalWidget();
  while (modal != nullptr) {
    modal->close();
    if (QApplication::activeModalWidget() == modal) modal->hide();
    QWidget* next = QApplication::activeModalWidget();
    if (next == modal) return;  // neither closes nor hides: nothing more can be done for it
    modal = next;
  }
}

UnattendedMessageBoxes::UnattendedMessageBoxes() { ++unattended; }

UnattendedMessageBoxes::~UnattendedMessageBoxes() { --unattended; }

}  // namespace platform
