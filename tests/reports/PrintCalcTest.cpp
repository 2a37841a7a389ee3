#include "reports/PrintCalc.h"

#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "monitor/TestForm.h"
#include "platform/gui/Application.h"
#include "platform/gui/DesignFonts.h"
#include "platform/os/LastError.h"
#include "platform/os/SystemTime.h"
#include "platform/text/CodePage.h"
#include "shared/dmRegistry.h"
#include "support/ModalAnswerer.h"

namespace {

using platform::HKEY_LOCAL_MACHINE;

constexpr const char* kNoData = "印刷データがありません。";
constexpr int kMarch2006 = 2006 * 12 + 3;

// One data-file line as the monitor's writer leaves it on disk.
std::string Line(int id, const char* stamp, const std::string& printer, const std::string& machine,
                 const std::string& user, int printed) {
  return std::to_string(id) + "," + stamp + "," + printer + "," + machine + "," + user + ",99," +
         std::to_string(printed) + "\r\r\n";
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if (!text.empty()) text.pop_back();
  return text;
}

// An entry line: two blanks, the name padded to 40 code-page bytes, the sum.
std::string Entry(const std::string& name, const char* sum) { return "  " + platform::PadRight(name, 40) + " [" + sum + "枚]"; }

// The tally window over the test's main form, shown (not modally) as the menu would show it.
class PrintCalcTest : public testing::Test {
 protected:
  PrintCalcTest() {
    SetPrinters({{"LBP-3500", ""}, {"\\\\srv\\Color", "\\\\srv"}, {"PX-105", ""}});
  }

  void SetPrinters(const std::vector<std::pair<std::string, std::string>>& printers) {
    form.printerCount = static_cast<int>(printers.size());
    for (size_t i = 0; i < printers.size(); ++i) {
      form.printerNames[i] = printers[i].first;
      form.serverNames[i] = printers[i].second;
    }
  }

  void WriteData(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(form.dataFileDirectory + "/" + name, std::ios::binary);
    for (const std::string& line : lines) out << line;
  }

  int StoredIndex() { return form.registry->ReadInteger(HKEY_LOCAL_MACHINE, kSettingKey, "PrinterComboIndex"); }
  void StoreIndex(int index) { form.registry->WriteInteger(HKEY_LOCAL_MACHINE, kSettingKey, "PrinterComboIndex", index); }

  // Shown for March 2006 unless a month is given.
  void Show(int monthKey = kMarch2006) {
    window.pnlYaerMonth->Tag = monthKey;
    Open();
  }

  // Shown as the menu shows it, in the active window: only there can the box have the focus
  // and take typing as it takes a user's.
  void Open() {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // As a user types: a click into the box, all its text selected, then key by key into the
  // widget with the focus.
  void TypePrinter(const QString& text) {
    QTest::mouseClick(window.cmbPrinterName->lineEdit(), Qt::LeftButton);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, window.cmbPrinterName);
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_Delete);
    for (const QChar c : text) QTest::sendKeyEvent(QTest::KeyAction::Click, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }

  std::string Tally() {
    QTest::mouseClick(window.btnCalc, Qt::LeftButton);
    return window.Memo1->toPlainText().toStdString();
  }

  // The design's fonts are mapped before the window is made, as at start-up.
  struct DesignFonts {
    DesignFonts() { platform::SubstituteDesignFonts(); }
  } fonts;
  TestForm test;
  TfrmMain& form = test.form;
  MessageBoxRecorder boxes;
  TfrmPrintCalc window;
};

// ---- Showing.

TEST_F(PrintCalcTest, FirstShowingSelectsTheFirstPrinterTheCurrentMonthAndPerComputer) {
  Open();
  const platform::SystemTime today = platform::LocalTime();
  EXPECT_EQ(window.pnlYaerMonth->Tag, today.year * 12 + today.month);
  EXPECT_EQ(window.pnlYaerMonth->text().toStdString(),
            std::to_string(today.year) + "年" + std::to_string(today.month) + "月");
  EXPECT_EQ(window.cmbPrinterName->count(), 3);
  EXPECT_EQ(window.PrinterItemIndex(), 0);
  EXPECT_EQ(window.cmbPrinterName->currentText().toStdString(), "LBP-3500");
  EXPECT_TRUE(window.rbtComputer->isChecked());
  EXPECT_FALSE(window.rbtUser->isChecked());
  EXPECT_TRUE(window.Memo1->toPlainText().isEmpty());
}

struct StoredCase {
  const char* name;
  int stored;
  int selected;
};

class StoredIndexTest : public PrintCalcTest, public testing::WithParamInterface<StoredCase> {};

// Only a position of the list selects; the text shows the first printer all the same.
TEST_P(StoredIndexTest, SelectsTheStoredPositionOrNone) {
  StoreIndex(GetParam().stored);
  Show();
  EXPECT_EQ(window.PrinterItemIndex(), GetParam().selected);
  const int shown = GetParam().selected < 0 ? 0 : GetParam().selected;
  EXPECT_EQ(window.cmbPrinterName->currentText().toStdString(), form.printerNames[shown]);
}

INSTANTIATE_TEST_SUITE_P(Stored, StoredIndexTest,
                         testing::Values(StoredCase{"Second", 1, 1}, StoredCase{"Last", 2, 2},
                                         StoredCase{"None", -1, -1}, StoredCase{"BeyondTheList", 3, -1},
                                         StoredCase{"BelowMinusOne", -2, -1}),
                         [](const testing::TestParamInfo<StoredCase>& param) { return std::string(param.param.name); });

TEST_F(PrintCalcTest, ClosingStoresTheSelectedPositionOrMinusOne) {
  StoreIndex(2);
  Show();
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(StoredIndex(), 2);

  Open();
  TypePrinter("typed");
  EXPECT_EQ(window.PrinterItemIndex(), -1);
  window.close();  // the title bar's close box
  EXPECT_EQ(StoredIndex(), -1);

  Open();
  window.SetPrinterItemIndex(1);
  window.reject();  // closed from outside, as a stop request closes the open windows
  EXPECT_EQ(StoredIndex(), 1);
}

// Printer, typed text and month stay from one showing to the next; output and the choice
// between computers and users do not.
TEST_F(PrintCalcTest, ReopeningKeepsPrinterAndMonthButNotOutputOrChoice) {
  WriteData("PrintData_alice.dat", {Line(1, "20060301000000", "LBP-3500", "\\\\PC1", "alice", 3)});
  Show();
  window.rbtUser->setChecked(true);
  window.BitBtn1Click();
  window.BitBtn2Click();
  TypePrinter("LBP-3500");
  ASSERT_FALSE(Tally().empty());
  window.close();

  SetPrinters({{"Other", ""}});  // the list is filled once only
  Open();
  EXPECT_EQ(window.pnlYaerMonth->Tag, kMarch2006);
  EXPECT_EQ(window.cmbPrinterName->count(), 3);
  EXPECT_EQ(window.cmbPrinterName->currentText().toStdString(), "LBP-3500");
  EXPECT_EQ(window.PrinterItemIndex(), -1);
  EXPECT_TRUE(window.rbtComputer->isChecked());
  EXPECT_TRUE(window.Memo1->toPlainText().isEmpty());
}

TEST_F(PrintCalcTest, WithoutPrintersTheListIsFilledAtALaterShowing) {
  SetPrinters({});
  Show();
  EXPECT_EQ(window.cmbPrinterName->count(), 0);
  window.close();
  SetPrinters({{"Later", ""}});
  Open();
  EXPECT_EQ(window.cmbPrinterName->count(), 1);
}

// ---- The month.

TEST_F(PrintCalcTest, ArrowsStepTheMonthAcrossTheYearWithoutRunningTheTally) {
  WriteData("PrintData_alice.dat", {Line(1, "20051231235959", "LBP-3500", "\\\\PC1", "alice", 4)});
  Show(2006 * 12 + 1);
  EXPECT_EQ(window.pnlYaerMonth->text().toStdString(), "2006年1月");
  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(window.pnlYaerMonth->text().toStdString(), "2005年12月");
  EXPECT_TRUE(window.Memo1->toPlainText().isEmpty());
  EXPECT_EQ(Tally(), Lines({"LBP-3500 [    4枚]", "", Entry("\\\\PC1", "    4")}));
  QTest::mouseClick(window.BitBtn2, Qt::LeftButton);
  QTest::mouseClick(window.BitBtn2, Qt::LeftButton);
  EXPECT_EQ(window.pnlYaerMonth->text().toStdString(), "2006年2月");
  EXPECT_EQ(window.Memo1->toPlainText().toStdString(), Lines({"LBP-3500 [    4枚]", "", Entry("\\\\PC1", "    4")}));
}

// ---- The tally.

// Two users' files, read in the byte order of their names, lines in file order: entries in
// the order of their first record, others' printers and months left out.
TEST_F(PrintCalcTest, PerComputerAndPerUserOverEveryDataFile) {
  WriteData("PrintData_bob.dat", {Line(1, "20060302000000", "LBP-3500", "\\\\PC2", "bob", 5),
                                  Line(2, "20060331235959", "LBP-3500", "\\\\PC1", "bob", 7)});
  WriteData("PrintData_alice.dat", {Line(1, "20060315000000", "LBP-3500", "\\\\PC1", "alice", 3),
                                    Line(2, "20060315000000", "PX-105", "\\\\PC1", "alice", 100),
                                    Line(3, "20060415000000", "LBP-3500", "\\\\PC1", "alice", 100),
                                    Line(4, "20050315000000", "LBP-3500", "\\\\PC1", "alice", 100),
                                    "not a record\r\r\n",
                                    Line(5, "20060301000000", "LBP-3500", "\\\\PC3", "carol", 0)});
  WriteData("PrintData.dat", {Line(1, "20060310000000", "LBP-3500", "\\\\PC9", "dave", 1)});
  WriteData("printdata_x.dat", {Line(1, "20060310000000", "LBP-3500", "\\\\PCX", "x", 1000)});
  WriteData("PrintData_y.txt", {Line(1, "20060310000000", "LBP-3500", "\\\\PCY", "y", 1000)});
  std::filesystem::create_directory(form.dataFileDirectory + "/PrintData_dir.dat");
  Show();

  EXPECT_EQ(Tally(), Lines({"LBP-3500 [   16枚]", "", Entry("\\\\PC9", "    1"), Entry("\\\\PC1", "   10"),
                            Entry("\\\\PC3", "    0"), Entry("\\\\PC2", "    5")}));
  window.rbtUser->setChecked(true);
  EXPECT_EQ(Tally(), Lines({"LBP-3500 [   16枚]", "", Entry("dave", "    1"), Entry("alice", "    3"),
                            Entry("carol", "    0"), Entry("bob", "   12")}));
}

// The selected printer's server goes in front of each record's printer; the record's own
// server plays no part.
TEST_F(PrintCalcTest, ASelectedRemotePrinterComparesWithItsServerInFront) {
  WriteData("PrintData_alice.dat", {Line(1, "20060301000000", "Color", "\\\\PC1", "alice", 2),
                                    Line(2, "20060301000000", "\\\\srv\\Color", "\\\\PC1", "alice", 100),
                                    Line(3, "20060301000000", "color", "\\\\PC1", "alice", 100)});
  StoreIndex(1);
  Show();
  EXPECT_EQ(Tally(), Lines({"\\\\srv\\Color [    2枚]", "", Entry("\\\\PC1", "    2")}));

  // Typed, the same text selects nothing and is compared as it stands.
  TypePrinter("\\\\srv\\Color");
  EXPECT_EQ(Tally(), Lines({"\\\\srv\\Color [  100枚]", "", Entry("\\\\PC1", "  100")}));
}

TEST_F(PrintCalcTest, ATypedNameCountsExactlyItsRecordsLetterCaseCounting) {
  WriteData("PrintData_alice.dat", {Line(1, "20060301000000", "Gone", "\\\\PC1", "alice", 2),
                                    Line(2, "20060301000000", "gone", "\\\\PC1", "alice", 100),
                                    Line(3, "20060301000000", "GONE", "\\\\PC1", "alice", 100)});
  Show();
  TypePrinter("Gone");
  EXPECT_EQ(window.PrinterItemIndex(), -1);
  EXPECT_EQ(Tally(), Lines({"Gone [    2枚]", "", Entry("\\\\PC1", "    2")}));
}

struct TypedCase {
  const char* name;
  const char* typed;
  const char* pages;  // the records of exactly the typed name: its total and its one entry
};

void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }

class TypedPrinterTest : public PrintCalcTest, public testing::WithParamInterface<TypedCase> {};

// Whatever is typed stays as typed and selects nothing, also where the list holds that
// name, the same name in other letters or a longer one: the text alone is compared, letter
// case counting, and the log and the stored value say no printer was selected.
TEST_P(TypedPrinterTest, ATypedNameSelectsNothingAndIsComparedAsTyped) {
  WriteData("PrintData_alice.dat", {Line(1, "20060301000000", "LBP-3500", "\\\\PC1", "alice", 1),
                                    Line(2, "20060301000000", "lbp-3500", "\\\\PC1", "alice", 2),
                                    Line(3, "20060301000000", "LBP", "\\\\PC1", "alice", 4),
                                    Line(4, "20060301000000", "Color", "\\\\PC1", "alice", 8),
                                    Line(5, "20060301000000", "\\\\srv\\Color", "\\\\PC1", "alice", 16)});
  StoreIndex(1);
  Show();
  const std::string typed = GetParam().typed;
  TypePrinter(QString::fromStdString(typed));
  const std::string output = Tally();
  EXPECT_EQ(window.cmbPrinterName->currentText().toStdString(), typed);
  EXPECT_EQ(window.PrinterItemIndex(), -1);
  EXPECT_EQ(output, Lines({typed + " [" + GetParam().pages + "枚]", "", Entry("\\\\PC1", GetParam().pages)}));
  const auto entries = test.LogEntries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), "DKRNV3003 ItemIndex = <-1>");
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  EXPECT_EQ(StoredIndex(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, TypedPrinterTest,
    testing::Values(TypedCase{"AListedName", "LBP-3500", "    1"}, TypedCase{"OtherLetterCase", "lbp-3500", "    2"},
                    TypedCase{"BeginningOfAListedName", "LBP", "    4"},
                    TypedCase{"RemoteWithItsServer", "\\\\srv\\Color", "   16"}),
    [](const testing::TestParamInfo<TypedCase>& param) { return std::string(param.param.name); });

// Widths count code-page-932 bytes: a Japanese character takes two, a name beyond 40 bytes
// pushes its bracket out, a sum of six digits widens its field.
TEST_F(PrintCalcTest, LinesArePaddedInCodePageBytes) {
  const std::string longName = std::string(45, 'n');
  WriteData("PrintData_x.dat", {Line(1, "20060301000000", "LBP-3500", "\\\\PC1", "山田太郎", 3),
                                Line(2, "20060301000000", "LBP-3500", "\\\\PC1", "ﾀﾅｶ", 123456),
                                Line(3, "20060301000000", "LBP-3500", "\\\\PC1", longName, 7)});
  Show();
  window.rbtUser->setChecked(true);
  EXPECT_EQ(Tally(), Lines({"LBP-3500 [123466枚]", "",
                            "  山田太郎" + std::string(32, ' ') + " [    3枚]",
                            "  ﾀﾅｶ" + std::string(37, ' ') + " [123456枚]",
                            "  " + longName + " [    7枚]"}));
}

struct WidthCase {
  const char* name;
  std::string text;
  size_t width;
};

class CodePageWidthTest : public testing::TestWithParam<WidthCase> {};

TEST_P(CodePageWidthTest, CountsTheBytesOfCodePage932) { EXPECT_EQ(platform::CodePageWidth(GetParam().text), GetParam().width); }

INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageWidthTest,
    testing::Values(WidthCase{"Ascii", "PC-01\\x", 7}, WidthCase{"Kanji", "経理部", 6},
                    WidthCase{"HalfWidthKana", "ｱｲｳ", 3}, WidthCase{"CircledDigit", "①", 2},
                    WidthCase{"WideOutsideTheCodePage", "😀", 2}, WidthCase{"NarrowOutsideTheCodePage", "é", 1},
                    WidthCase{"NotUtf8", "a\xff\xc3", 3}, WidthCase{"Empty", "", 0}),
    [](const testing::TestParamInfo<WidthCase>& param) { return std::string(param.param.name); });

// 128 entries at most; a 129th name and any after it are summed on a last line of their
// own, so that every line is true and the total counts every record.
TEST_F(PrintCalcTest, NamesBeyondTheTableAreSummedOnALastLine) {
  std::vector<std::string> lines;
  for (int i = 0; i < 130; ++i) lines.push_back(Line(i + 1, "20060301000000", "LBP-3500", "\\\\PC1", "u" + std::to_string(i), 1));
  lines.push_back(Line(200, "20060301000000", "LBP-3500", "\\\\PC1", "u0", 10));
  lines.push_back(Line(201, "20060301000000", "LBP-3500", "\\\\PC1", "u129", 5));
  WriteData("PrintData_many.dat", lines);
  Show();
  window.rbtUser->setChecked(true);
  const std::string output = Tally();

  EXPECT_EQ(window.calcCount, 128);
  std::vector<std::string> expected{"LBP-3500 [  145枚]", ""};
  expected.push_back(Entry("u0", "   11"));
  for (int i = 1; i < 128; ++i) expected.push_back(Entry("u" + std::to_string(i), "    1"));
  expected.push_back(Entry("（128件を超えた名前の合計）", "    7"));
  EXPECT_EQ(output, Lines(expected));
}

// ---- No data and bad files.

TEST_F(PrintCalcTest, NothingToCountShowsTheNoDataBoxAndLeavesTheOutputEmpty) {
  const auto expectNoData = [&](const char* situation) {
    const size_t before = boxes.calls().size();
    EXPECT_TRUE(Tally().empty()) << situation;
    const auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), before + 1) << situation;
    EXPECT_EQ(calls.back().text, kNoData);
    EXPECT_EQ(calls.back().caption, "Vantorel");
    EXPECT_EQ(calls.back().flags, platform::MbIconStop);
  };
  Show();
  expectNoData("no data file");
  WriteData("PrintData_alice.dat", {Line(1, "20060401000000", "LBP-3500", "\\\\PC1", "alice", 3)});
  expectNoData("no record of the month");
  form.dataFileDirectory = test.root / "missing";
  expectNoData("no data folder");
}

// A file the reader cannot open: one that the process may not read, or, for a process
// that may read any file, a link to a kernel attribute that can only be written.
bool MakeUnreadable(const std::string& path) {
  if (geteuid() != 0) {
    std::ofstream(path) << "1,20060301000000,LBP-3500,\\\\PC1,alice,1,1\n";
    return ::chmod(path.c_str(), 0) == 0;
  }
  glob_t found{};
  bool made = false;
  if (::glob("/sys/bus/*/uevent", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc && !made; ++i) {
      const int fd = ::open(found.gl_pathv[i], O_RDONLY);
      if (fd >= 0) {
        ::close(fd);
        continue;
      }
      made = errno == EACCES && ::symlink(found.gl_pathv[i], path.c_str()) == 0;
    }
  }
  globfree(&found);
  return made;
}

// The reader's box for the file, the busy cursor still up, and the pass goes on.
TEST_F(PrintCalcTest, AFileThatCannotBeOpenedGetsTheReadersBoxAndThePassGoesOn) {
  if (!MakeUnreadable(form.dataFileDirectory + "/PrintData_a.dat")) GTEST_SKIP() << "no unreadable file can be made here";
  WriteData("PrintData_b.dat", {Line(1, "20060301000000", "LBP-3500", "\\\\PC1", "bob", 4)});
  std::vector<platform::MessageBoxCall> calls;
  bool busyDuringBox = false;
  platform::SetMessageBoxResponder([&](const platform::MessageBoxCall& call) {
    calls.push_back(call);
    busyDuringBox = QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    return 1;
  });
  Show();
  EXPECT_EQ(Tally(), Lines({"LBP-3500 [    4枚]", "", Entry("\\\\PC1", "    4")}));
  platform::SetMessageBoxResponder(nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, platform::ErrorText(EACCES));
  EXPECT_EQ(calls[0].caption, "Vantorel Error");
  EXPECT_EQ(calls[0].flags, platform::MbIconStop);
  EXPECT_TRUE(busyDuringBox);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---- The log and the data lock.

TEST_F(PrintCalcTest, EachTallyLogsTheSelectedPosition) {
  StoreIndex(1);
  Show();
  Tally();
  TypePrinter("x");
  Tally();
  const auto entries = test.LogEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "DKRNV3003 ItemIndex = <1>");
  EXPECT_EQ(entries[1], "DKRNV3003 ItemIndex = <-1>");
}

// A writer holds the lock: the tally waits, servicing events, and reads the record written
// meanwhile; the lock is free again afterwards.
TEST_F(PrintCalcTest, TheTallyWaitsForTheDataLockAndReleasesIt) {
  Show();
  form.dataLock->ResetEvent();
  bool outputEmptyWhileWaiting = false;
  QTimer::singleShot(50, [&] {
    outputEmptyWhileWaiting = window.Memo1->toPlainText().isEmpty();
    WriteData("PrintData_alice.dat", {Line(1, "20060301000000", "LBP-3500", "\\\\PC1", "alice", 9)});
    form.UnlockData();
  });
  EXPECT_EQ(Tally(), Lines({"LBP-3500 [    9枚]", "", Entry("\\\\PC1", "    9")}));
  EXPECT_TRUE(outputEmptyWhileWaiting);
  EXPECT_TRUE(form.LockData());
  form.UnlockData();
  EXPECT_TRUE(boxes.calls().empty());
}

// ---- The window.

TEST_F(PrintCalcTest, ComponentsTextsAndTabOrder) {
  Show();
  EXPECT_EQ(window.windowTitle().toStdString(), "印刷情報の集計");
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(window.Label1->text().toStdString(), "プリンタの選択");
  EXPECT_EQ(window.Label2->text().toStdString(), "集計年月");
  EXPECT_EQ(window.rbtComputer->text().toStdString(), "コンピュータ別集計");
  EXPECT_EQ(window.rbtUser->text().toStdString(), "ユーザー別集計");
  EXPECT_EQ(window.btnCalc->text().toStdString(), "集計");
  EXPECT_EQ(window.Button1->text().toStdString(), "閉じる");
  EXPECT_TRUE(window.BitBtn1->text().isEmpty());
  EXPECT_FALSE(window.BitBtn1->icon().isNull());
  EXPECT_TRUE(window.cmbPrinterName->isEditable());
  EXPECT_FALSE(window.Memo1->isReadOnly());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Centred when made, before the window system has given it a frame.
  const QPoint offCentre = window.frameGeometry().center() - screen.center();
  EXPECT_LE(offCentre.manhattanLength(), 8) << offCentre.x() << ", " << offCentre.y();
  EXPECT_EQ(window.btnCalc->geometry(), QRect(312, 51, 65, 25));
  EXPECT_EQ(window.Memo1->size(), QSize(514, 425));
  EXPECT_EQ(QFontInfo(window.Memo1->font()).family().toStdString(), "IPAGothic");
  // Brackets line up only when a double-byte character is as wide as two single-byte ones.
  const QFontMetrics memo(window.Memo1->font());
  EXPECT_EQ(memo.horizontalAdvance(QString::fromUtf8("山田")), memo.horizontalAdvance("abcd"));
  EXPECT_EQ(memo.horizontalAdvance(QString::fromUtf8("ﾀﾅ")), memo.horizontalAdvance("ab"));

  const std::vector<QWidget*> order{window.cmbPrinterName, window.BitBtn1, window.BitBtn2, window.rbtComputer,
                                    window.rbtUser,        window.btnCalc, window.Button1, window.Memo1};
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    QWidget* next = order[i]->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus || next->focusProxy() != nullptr) next = next->nextInFocusChain();
    EXPECT_EQ(next, order[i + 1]) << "after " << order[i]->metaObject()->className() << " " << i;
  }
}

// Shown modally as the menu shows it: the close button ends the showing.
TEST_F(PrintCalcTest, TheCloseButtonEndsTheModalShowing) {
  ModalAnswerer close([&](QWidget* modal) {
    EXPECT_EQ(modal, &window);
    QTest::mouseClick(window.Button1, Qt::LeftButton);
  });
  window.exec();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(StoredIndex(), 0);
}

}  // namespace
