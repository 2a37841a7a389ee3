#include "platform/gui/FormPlacement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

struct PlacementCase {
  const char* name;
  int widthOverScreen;  // the window's outer size less the screen's
  int heightOverScreen;
  int left;  // expected place less the centre of an even difference
  int top;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class CentreTest : public testing::TestWithParam<PlacementCase> {};

// (screen - window) / 2, rounding toward zero: a window 3 pixels wider than the screen
// goes to -1, not -2.
TEST_P(CentreTest, PlacesTheWindowInTheMiddleOfTheScreen) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const PlacementCase& c = GetParam();
  QWidget window;
  platform::SetOuterSize(window, screen.width() + c.widthOverScreen, screen.height() + c.heightOverScreen);
  EXPECT_EQ(window.frameGeometry().size(), QSize(screen.width() + c.widthOverScreen, screen.height() + c.heightOverScreen));
  platform::CentreOnScreen(window);
  EXPECT_EQ(window.pos(), QPoint(c.left, c.top));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CentreTest,
                         testing::Values(PlacementCase{"Smaller", -259, -26, 129, 13},
                                         PlacementCase{"ScreenSized", 0, 0, 0, 0},
                                         PlacementCase{"ThreeLarger", 3, 3, -1, -1},
                                         PlacementCase{"FourLarger", 4, 5, -2, -2}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
