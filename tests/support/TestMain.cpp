// The one main of every test program: a real QApplication (offscreen unless a platform
// is asked for), then GoogleTest, which the fixtures shared with the benchmarks tell their
// failures to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/Failure.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  testing::InitGoogleMock(&argc, argv);
  Failure::SetTeller([](const std::source_location& where, const std::string& message) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
  });
  return RUN_ALL_TESTS();
}
