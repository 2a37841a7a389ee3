/*
 * Checks the OS-level application helpers. ProcessMessages dispatches events already queued to the
 * main thread. IsMainThread is true on the thread running the test and false on a fresh thread.
 * ProgramFolder is the directory of the running executable.
 */
#include "platform/os/CoreApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <thread>

namespace {

TEST(ProcessMessagesTest, OnTheMainThreadDispatchesWaitingEvents) {
  bool ran = false;
  // Queued, so the lambda runs only when ProcessMessages dispatches events.
  QMetaObject::invokeMethod(qApp, [&] { ran = true; }, Qt::QueuedConnection);
  platform::ProcessMessages();
  EXPECT_TRUE(ran);
}

TEST(ApplicationTest, KnowsTheMainThreadAndTheProgramFolder) {
  EXPECT_TRUE(platform::IsMainThread());
  bool onWorker = true;
  std::thread([&] { onWorker = platform::IsMainThread(); }).join();
  EXPECT_FALSE(onWorker);

  // canonical resolves the /proc/self/exe link, so the comparison is against the binary's real
  // directory.
  EXPECT_EQ(platform::ProgramFolder(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

}  // namespace
