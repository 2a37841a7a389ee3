#include "platform/gui/GuiApplication.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/ModalAnswerer.h"

namespace {

// The test programs run on a plain QApplication, so the exception display is tested
// alone; the program's own object runs it for every handler.
TEST(GuiApplicationTest, ShowsTheExceptionsMessageUnderTheApplicationTitle) {
  QCoreApplication::setApplicationName(QStringLiteral("Vantorel v1.0"));
  MessageBoxRecorder boxes;
  try {
    throw std::runtime_error("disk full");
  } catch (...) {
    platform::ShowCurrentException();
  }
  try {
    throw 42;  // of no exception class: shown with an empty message
  } catch (...) {
    platform::ShowCurrentException();
  }
  const auto calls = boxes.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "disk full");
  EXPECT_EQ(calls[1].text, "");
  for (const auto& call : calls) {
    EXPECT_EQ(call.caption, "Vantorel v1.0");
    EXPECT_EQ(call.flags, platform::MbIconStop);
  }
}

}  // namespace
