#include "reports/PrintCalc.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintCalcTest, Caption) {
  TfrmPrintCalc window;
  EXPECT_EQ(window.windowTitle().toStdString(), "印刷情報の集計");
}

}  // namespace
