#include "platform/gui/Application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gui/BusyCursor.h"
#include "support/ModalAnswerer.h"

namespace {

// What a message box showed, noted by the test's answer before it pressed OK.
struct SeenBox {
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool onMainThread = false;
};

SeenBox Note(QWidget* modal) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (box == nullptr) return {};
  return {box->text(), box->windowTitle(), box->icon(), box->thread() == qApp->thread()};
}

TEST(MessageBoxTest, AResponderAnswersInsteadOfAWindow) {
  std::vector<platform::MessageBoxCall> calls;
  platform::SetMessageBoxResponder([&](const platform::MessageBoxCall& call) {
    calls.push_back(call);
    return 7;
  });
  const int answer = platform::MessageBox("text", "caption", platform::MbIconExclamation);
  platform::SetMessageBoxResponder(nullptr);

  EXPECT_EQ(answer, 7);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "text");
  EXPECT_EQ(calls[0].caption, "caption");
  EXPECT_EQ(calls[0].flags, platform::MbIconExclamation);
}

// A box asked for during long work is answered with the ordinary pointer; the busy one
// comes back after it.
TEST(MessageBoxTest, ABoxUnderTheBusyCursorHasTheOrdinaryPointer) {
  std::optional<Qt::CursorShape> seen;
  {
    const platform::TBusyCursor busy;
    {
      ModalAnswerer answerer([&](QWidget* modal) {
        if (const QCursor* cursor = QApplication::overrideCursor()) seen = cursor->shape();
        ModalAnswerer::PressOk(modal);
      });
      platform::MessageBox("text", "caption", platform::MbIconStop);
    }
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(seen, Qt::ArrowCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(MessageBoxTest, OnTheMainThreadShowsABoxUntilItIsClosed) {
  SeenBox seen;
  int answer = 0;
  {
    ModalAnswerer answerer([&](QWidget* modal) {
      seen = Note(modal);
      ModalAnswerer::PressOk(modal);
    });
    answer = platform::MessageBox("印刷データがありません。", "Vantorel", platform::MbIconStop);
  }
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(seen.text, QString::fromUtf8("印刷データがありません。"));
  EXPECT_EQ(seen.title, "Vantorel");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

// A worker's box is a window of the main thread; the worker gets its answer only once the
// box has been closed.
TEST(MessageBoxTest, ABoxAskedForOnAWorkerIsShownOnTheMainThreadWhileTheWorkerWaits) {
  struct Worker {
    std::atomic<bool> returned{false};
    std::atomic<int> answer{0};
  };
  auto worker = std::make_shared<Worker>();
  SeenBox seen;
  std::optional<bool> returnedWhileShown;
  ModalAnswerer answerer([&](QWidget* modal) {
    seen = Note(modal);
    returnedWhileShown = worker->returned.load();
    ModalAnswerer::PressOk(modal);
  });

  std::thread thread([worker] {
    worker->answer = platform::MessageBox("Permission denied\n", "Vantorel Error", platform::MbIconStop);
    worker->returned = true;
  });
  const bool finished = ServiceEventsUntil([&] { return worker->returned.load(); });
  if (!finished) {
    thread.detach();  // still waiting for a box nobody will close; the test has failed
    FAIL() << "the worker's box was never shown and closed";
  }
  thread.join();

  EXPECT_TRUE(seen.onMainThread);
  EXPECT_EQ(seen.text, "Permission denied\n");
  EXPECT_EQ(seen.title, "Vantorel Error");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(returnedWhileShown, false);
  EXPECT_EQ(worker->answer.load(), 1);
}

// Closes whatever modal window stays open longer than a test allows, so that a fault
// fails the test instead of hanging it; notes whether it had to.
class ModalGuard {
 public:
  explicit ModalGuard(std::chrono::milliseconds after) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      while (QWidget* modal = QApplication::activeModalWidget()) {
        closedOne_ = true;
        modal->hide();
      }
    });
    timer_.start(after);
  }
  bool closedOne() const { return closedOne_; }

 private:
  QTimer timer_;
  bool closedOne_ = false;
};

// Once the program is ending nobody answers boxes: on any thread a box is not shown, its
// caption and text go to the standard error, and it answers OK at once.
TEST(MessageBoxTest, WhileUnattendedNoBoxIsShownAndItsTextGoesToTheStandardError) {
  const ModalGuard guard(std::chrono::milliseconds(10));
  std::atomic<int> workerAnswer{0};
  int mainAnswer = 0;
  testing::internal::CaptureStderr();
  {
    const platform::UnattendedMessageBoxes unattended;
    mainAnswer = platform::MessageBox("File too large\n", "Vantorel Error", platform::MbIconStop);
    std::thread worker([&] { workerAnswer = platform::MessageBox("印刷データがありません。", "Vantorel", platform::MbIconStop); });
    EXPECT_TRUE(ServiceEventsUntil([&] { return workerAnswer.load() != 0; }));
    worker.join();
  }
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(guard.closedOne());
  EXPECT_EQ(mainAnswer, 1);
  EXPECT_EQ(workerAnswer.load(), 1);
  EXPECT_EQ(written, "Vantorel Error: File too large\nVantorel: 印刷データがありません。\n");
}

// A box inside a dialog: closing the modal windows ends both loops, each as its own close
// would, and the box counts as open until its loop has returned.
TEST(ModalWindowsTest, ClosingTheModalWindowsEndsEveryLoop) {
  const ModalGuard guard(std::chrono::seconds(10));
  QDialog outer;
  int boxesWhileShown = -1;
  int boxesAfter = -1;
  int answer = 0;
  QTimer::singleShot(0, &outer, [&] {
    QTimer::singleShot(50, [&] {
      boxesWhileShown = platform::OpenMessageBoxCount();
      platform::CloseModalWindows();
    });
    answer = platform::MessageBox("text", "caption", platform::MbIconStop);
    boxesAfter = platform::OpenMessageBoxCount();
  });
  EXPECT_EQ(outer.exec(), QDialog::Rejected);
  EXPECT_FALSE(guard.closedOne());
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(boxesWhileShown, 1);
  EXPECT_EQ(boxesAfter, 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
