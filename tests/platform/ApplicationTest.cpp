/*
 * Checks the platform message box and application helpers. A responder set with
 * SetMessageBoxResponder replaces the window, and a box shown under TBusyCursor gets the arrow
 * pointer. A box asked for on a worker is shown on the main thread while the worker blocks.
 * ProcessMessages, IsMainThread and ProgramFolder are checked too. Each ModalAnswerer runs its
 * callback on each modal window that appears: Note records what the box showed, then PressOk
 * closes it, so MessageBox returns without anyone clicking.
 */
#include "platform/Application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/BusyCursor.h"
#include "support/ModalAnswerer.h"

namespace {

// What a message box showed, noted by the test's answer before it pressed OK.
struct SeenBox {
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool onMainThread = false;
};

// A modal that is not a QMessageBox gives a default SeenBox (empty text, NoIcon, onMainThread
// false), so the later checks fail instead of dereferencing null.
SeenBox Note(QWidget* modal) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (box == nullptr) return {};
  return {box->text(), box->windowTitle(), box->icon(), box->thread() == qApp->thread()};
}

TEST(MessageBoxTest, AResponderAnswersInsteadOfAWindow) {
  std::vector<platform::MessageBoxCall> calls;
  // The responder's return value becomes MessageBox's answer, and no window appears, so no
  // ModalAnswerer is needed here.
  platform::SetMessageBoxResponder([&](const platform::MessageBoxCall& call) {
    calls.push_back(call);
    return 7;
  });
  const int answer = platform::MessageBox("text", "caption", platform::MbIconExclamation);
  // Cleared before the first ASSERT, which returns on failure, so the responder cannot outlive
  // this test and swallow later tests' boxes.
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
      // Scoped inside the busy block so the answerer is gone before the cursor checks that follow
      // it.
      ModalAnswerer answerer([&](QWidget* modal) {
        if (const QCursor* cursor = QApplication::overrideCursor()) seen = cursor->shape();
        ModalAnswerer::PressOk(modal);
      });
      platform::MessageBox("text", "caption", platform::MbIconStop);
    }
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  // seen stays empty if no override cursor was set while the box was up; comparing that with
  // ArrowCursor then fails.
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
  // 1 is what pressing OK yields.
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
  // Shared with the thread, so the Worker outlives this frame if the thread is detached on
  // failure.
  auto worker = std::make_shared<Worker>();
  SeenBox seen;
  std::optional<bool> returnedWhileShown;
  ModalAnswerer answerer([&](QWidget* modal) {
    seen = Note(modal);
    // Sampled while the box is still open: false shows the worker was still blocked inside
    // MessageBox.
    returnedWhileShown = worker->returned.load();
    ModalAnswerer::PressOk(modal);
  });

  std::thread thread([worker] {
    worker->answer = platform::MessageBox("Permission denied\n", "Vantorel Error", platform::MbIconStop);
    worker->returned = true;
  });
  // Main-thread events must be served here so the worker's box can be shown. A false result means
  // the worker never returned.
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

TEST(ProcessMessagesTest, OnTheMainThreadDispatchesWaitingEvents) {
  bool ran = false;
  // A queued call runs only when events are dispatched, so ran being true shows ProcessMessages
  // dispatched it.
  QMetaObject::invokeMethod(qApp, [&] { ran = true; }, Qt::QueuedConnection);
  platform::ProcessMessages();
  EXPECT_TRUE(ran);
}

TEST(ApplicationTest, KnowsTheMainThreadAndTheProgramFolder) {
  EXPECT_TRUE(platform::IsMainThread());
  bool onWorker = true;
  std::thread([&] { onWorker = platform::IsMainThread(); }).join();
  EXPECT_FALSE(onWorker);

  // canonical resolves the /proc/self/exe link to the running binary's real path, so the folder
  // compared is its parent.
  EXPECT_EQ(platform::ProgramFolder(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

}  // namespace
