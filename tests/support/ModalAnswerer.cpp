/*
 * A Qt timer polls every 10 ms, and it also fires inside a modal window's own event loop. The
 * first phase waits for a visible, active modal widget and answers it; the second watches that
 * window close. Each phase has its own deadline: the first counts from construction, the second
 * from the answer.
 */
#include "support/ModalAnswerer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

ModalAnswerer::ModalAnswerer(Answer answer, std::chrono::milliseconds timeout)
    : answer_(std::move(answer)), timeout_(timeout), deadline_(std::chrono::steady_clock::now() + timeout) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(10);
}

ModalAnswerer::~ModalAnswerer() {
  // A time-out that was already reported is not reported again.
  if (!answered_ && !failed_) ADD_FAILURE() << "no modal window was shown";
}

void ModalAnswerer::Poll() {
  const bool late = std::chrono::steady_clock::now() > deadline_;
  if (!answered_) {
    QWidget* modal = QApplication::activeModalWidget();
    // Answered once it is the active window too: keys and focus go nowhere before, and a
    // loaded machine can show a window some time before it activates it.
    if (modal != nullptr && modal->isVisible() && !modal->isActiveWindow()) {
      modal->activateWindow();
    } else if (modal != nullptr && modal->isVisible()) {
      answered_ = true;
      modal_ = modal;
      // Restarts the deadline so that the answer gets the full time-out to close the window.
      deadline_ = std::chrono::steady_clock::now() + timeout_;
      answer_(modal);
    } else if (late) {
      failed_ = true;
      timer_.stop();
      ADD_FAILURE() << "no modal window within " << timeout_.count() << " ms";
    }
    return;
  }
  // A QPointer turns null once the widget is deleted, so a window destroyed by its answer also
  // ends the polling.
  if (modal_.isNull() || !modal_->isVisible()) {
    timer_.stop();
  } else if (late) {
    timer_.stop();
    ADD_FAILURE() << "the modal window was still open " << timeout_.count() << " ms after it was answered";
    // A dialog is rejected so that its exec() returns; any other widget is just closed.
    if (auto* dialog = qobject_cast<QDialog*>(modal_.data())) {
      dialog->reject();
    } else {
      modal_->close();
    }
  }
}

void ModalAnswerer::PressOk(QWidget* modal) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  ASSERT_NE(box, nullptr) << "the modal window is not a message box";
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  if (ok == nullptr) ok = box->defaultButton();
  ASSERT_NE(ok, nullptr);
  ok->click();
}
