#include "reports/Option.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionTest, Caption) {
  TdlgOption dialog;
  EXPECT_EQ(dialog.windowTitle().toStdString(), "オプション");
}

}  // namespace
