// The version box for real (offscreen): shown modally, its link clicked with the mouse. This
// test program carries the monitor's version record, as the monitor does.
#include "reports/Version.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "monitor/MainForm.h"
#include "support/ModalAnswerer.h"
#include "support/TempRoot.h"

namespace {

const QColor kBlue(0, 0, 255);
const QColor kPurple(128, 0, 128);

QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// Takes the browser's place: every address opened with QDesktopServices is kept here.
class Browser : public QObject {
  Q_OBJECT

 public:
  explicit Browser(const QString& scheme) : scheme_(scheme) { QDesktopServices::setUrlHandler(scheme, this, "Open"); }
  ~Browser() override { QDesktopServices::unsetUrlHandler(scheme_); }

  std::vector<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }

 private:
  QString scheme_;
};

// Shows the box modally; `whileShown` runs inside the showing, then OK is pressed.
int ShowAndAnswer(TAboutBox& box, const std::function<void()>& whileShown) {
  ModalAnswerer answer([&](QWidget* modal) {
    EXPECT_EQ(modal, &box);
    whileShown();
    QTest::mouseClick(box.OKButton, Qt::LeftButton);
  });
  return box.exec();
}

TEST(AboutBox, IsBuiltAsDesigned) {
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), QStringLiteral("バージョン情報"));
  EXPECT_EQ(box.size(), QSize(329, 251));
  EXPECT_EQ(box.minimumSize(), box.maximumSize());  // a dialog border: not sizeable
  EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(box.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(box.Panel1->geometry(), QRect(8, 8, 313, 193));
  EXPECT_FALSE(box.ProgramIcon->pixmap().isNull());
  EXPECT_EQ(box.ProgramIcon->geometry(), QRect(8, 8, 32, 32));

  struct Text {
    const QLabel* label;
    QString text;
    QPoint place;
    int pixels;
  };
  for (const Text& t : {Text{box.ProductName, "Vantorel", {48, 16}, 21}, Text{box.Label3, "Version", {184, 24}, 13},
                        Text{box.Version, "1.0.0", {232, 24}, 13},
                        Text{box.Comments, "印刷スプールの状態を監視して印刷枚数を取り出し集計します。", {8, 56}, 15},
                        Text{box.Label2, "御問い合わせ", {8, 120}, 15},
                        Text{box.Label1, QString::fromUtf8(contactAddress), {8, 136}, 15}}) {
    SCOPED_TRACE(t.text.toStdString());
    EXPECT_EQ(t.label->text(), t.text);
    EXPECT_EQ(t.label->parentWidget(), box.Panel1);
    EXPECT_EQ(t.label->pos(), t.place);
    EXPECT_EQ(t.label->font().pixelSize(), t.pixels);
    EXPECT_EQ(t.label->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
  }
  EXPECT_TRUE(box.ProductName->font().bold());
  EXPECT_TRUE(box.Comments->wordWrap());
  EXPECT_EQ(box.Comments->size(), QSize(297, 41));

  EXPECT_EQ(TextColour(box.Label1), kBlue);
  EXPECT_TRUE(box.Label1->font().underline());
  EXPECT_EQ(box.Label1->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(box.OKButton->text(), QStringLiteral("OK"));
  EXPECT_TRUE(box.OKButton->isDefault());
  EXPECT_EQ(box.OKButton->geometry(), QRect(127, 215, 75, 25));
}

TEST(AboutBox, ContactAddressIsAWebAddress) {
  const QUrl address(QString::fromUtf8(contactAddress));
  EXPECT_TRUE(address.isValid());
  EXPECT_EQ(address.scheme(), QStringLiteral("https"));
}

// The running file's record is read at every showing. A copy of this program without its
// record runs this test again, expecting "(未定義)" (the next test).
TEST(AboutBox, ShowsTheFileVersionOfTheRunningProgram) {
  const char* expected = std::getenv("VANTOREL_EXPECTED_VERSION");
  TAboutBox box;
  EXPECT_EQ(box.GetFileVersionText(), expected != nullptr ? expected : "1.0.4.5");
  QString shown;
  EXPECT_EQ(ShowAndAnswer(box, [&] { shown = box.Version->text(); }), QDialog::Accepted);
  EXPECT_EQ(shown.toStdString(), box.GetFileVersionText());
  EXPECT_GE(box.Version->width(), box.Version->sizeHint().width());  // the whole text shows
}

TEST(AboutBox, AProgramFileWithoutItsRecordShowsUndefined) {
  TempRoot root;
  const std::string copy = root / "without-record";
  std::filesystem::copy_file("/proc/self/exe", copy);
  ASSERT_EQ(QProcess::execute("objcopy", {"--remove-section", ".note.vantorel.version", QString::fromStdString(copy)}),
            0);
  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("VANTOREL_EXPECTED_VERSION", QStringLiteral("(未定義)"));
  run.setProcessEnvironment(environment);
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(QString::fromStdString(copy), {"--gtest_filter=AboutBox.ShowsTheFileVersionOfTheRunningProgram"});
  ASSERT_TRUE(run.waitForFinished(30000));
  const std::string output = run.readAll().toStdString();
  EXPECT_EQ(run.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

TEST(AboutBox, TheLinkOpensAtEveryClickAndStaysVisitedAtLaterShowings) {
  Browser browser(QUrl(QString::fromUtf8(contactAddress)).scheme());
  TAboutBox box;
  ShowAndAnswer(box, [&] {
    EXPECT_EQ(TextColour(box.Label1), kBlue);
    QTest::mouseClick(box.Label1, Qt::LeftButton);
    EXPECT_EQ(TextColour(box.Label1), kPurple);
    QTest::mouseClick(box.Label1, Qt::RightButton);  // not a click of the link
    QTest::mouseClick(box.Label1, Qt::LeftButton);
    EXPECT_TRUE(box.isVisible());  // the box stays open
  });
  ASSERT_EQ(browser.opened.size(), 2u);
  for (const QUrl& url : browser.opened) EXPECT_EQ(url, QUrl(QString::fromUtf8(contactAddress)));

  QColor again;
  ShowAndAnswer(box, [&] { again = TextColour(box.Label1); });
  EXPECT_EQ(again, kPurple);
}

TEST(AboutBox, AnAddressThatCannotBeOpenedIsNotReported) {
  // The offscreen platform opens no address, and no handler stands in for a browser.
  MessageBoxRecorder boxes;
  TAboutBox box;
  box.Label1Click();
  EXPECT_EQ(TextColour(box.Label1), kPurple);  // visited all the same
  EXPECT_TRUE(boxes.calls().empty());
}

// The tray menu's item opens the box under the one-window rule.
TEST(AboutBox, TheMenuItemShowsItAsTheOneMenuWindow) {
  TempRoot root;
  TfrmMain form;
  TAboutBox box;
  form.ShowVersion = [&] { box.exec(); };
  int busy = 0;
  ModalAnswerer answer([&](QWidget* modal) {
    EXPECT_EQ(modal, &box);
    busy = form.busyDialog;
    box.OKButton->click();
  });
  form.mmVersionClick();
  EXPECT_EQ(busy, kMenuVersionOrPassword);
  EXPECT_EQ(form.busyDialog, kNoMenuWindow);
}

}  // namespace

#include "VersionTest.moc"
