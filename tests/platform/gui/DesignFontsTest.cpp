#include "platform/gui/DesignFonts.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QString>

namespace {

struct FontCase {
  const char* designName;
  const char* systemFamily;
  bool fixedPitch;
};

// Without a Japanese font every Japanese glyph of the menus and windows is a box, and the
// fixed-pitch memo lines up only with a fixed-pitch font.
TEST(DesignFontsTest, DesignFontsResolveToJapaneseFonts) {
  platform::SubstituteDesignFonts();
  for (const FontCase& c : {FontCase{"ＭＳ Ｐゴシック", "IPAPGothic", false}, FontCase{"ＭＳ ゴシック", "IPAGothic", true}}) {
    SCOPED_TRACE(c.designName);
    QFont font(QString::fromUtf8(c.designName));
    font.setPixelSize(12);
    const QFontInfo info(font);
    EXPECT_EQ(info.family().toStdString(), c.systemFamily);
    const QFontMetrics metrics(font);
    // What the memo relies on: every half-width character takes the same width.
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W')),
              c.fixedPitch);
    for (const char32_t glyph : {U'印', U'刷', U'パ', U'ー', U'。'}) EXPECT_TRUE(metrics.inFontUcs4(glyph));
  }
}

}  // namespace
