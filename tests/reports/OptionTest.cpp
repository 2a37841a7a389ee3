/*
 * Drives the options dialog TdlgOption through the OptionDialogTest fixture: its fixed texts and
 * layout, the statistics it shows for the folder's data files, the month controls, the deletion of
 * records up to a chosen month, and the choice of folder. Each test writes files into the test
 * form's data folder, shows the dialog and clicks its buttons. It then checks the widgets, the
 * bytes left on disk, the registry value and the message boxes recorded by boxes. BrowserAnswer
 * stands in for the folder browser, and Immutable sets the file system's immutable flag to force
 * open and write failures. Both undo themselves on destruction, so the tests scope them around the
 * clicks they affect.
 */
#include "tests/reports/OptionTest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <optional>

#include "platform/gui/FolderBrowser.h"
#include "support/FileSizeLimit.h"

namespace {

namespace fs = std::filesystem;

// The folder browser answers with the given folder (none: the user cancels) and keeps
// what it was opened with.
class BrowserAnswer {
 public:
  // The responder captures this, so the object must not move; that is why copying is deleted.
  // Every call is recorded and gets the same answer.
  explicit BrowserAnswer(std::optional<std::string> answer) {
    platform::SetFolderBrowserResponder([this, answer](const platform::FolderBrowserCall& call) {
      calls.push_back(call);
      return answer;
    });
  }
  // Clears the responder so that a later browse cannot call into a destroyed object.
  ~BrowserAnswer() { platform::SetFolderBrowserResponder(nullptr); }
  BrowserAnswer(const BrowserAnswer&) = delete;
  BrowserAnswer& operator=(const BrowserAnswer&) = delete;

  // The arguments of each browser call in call order, such as the prompt and the start folder.
  std::vector<platform::FolderBrowserCall> calls;
};

// An immutable file or folder cannot be written even by root; gone again with the guard.
class Immutable {
 public:
  // Tries to set the flag at once; done_ records whether that worked, so the destructor clears
  // only a flag this guard set.
  explicit Immutable(const std::string& path) : path_(path) { done_ = SetFlag(true); }
  ~Immutable() {
    if (done_) SetFlag(false);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  // False when the flag could not be set, for instance on a file system without it; the tests then
  // skip.
  bool done() const { return done_; }

 private:
  // Reads the current flags and changes only the immutable bit, so the path's other attribute
  // flags stay. It fails if the path cannot be opened or either ioctl fails, and the descriptor is
  // closed in both cases.
  bool SetFlag(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return set;
  }

  std::string path_;
  bool done_ = false;
};

// --- Components and texts.

TEST_F(OptionDialogTest, ComponentsCarryTheirTexts) {
  EXPECT_EQ(dialog.windowTitle().toStdString(), "オプション");
  EXPECT_EQ(dialog.size(), QSize(447, 329));
  // With no close button, the dialog is left only through OK, Cancel or Escape.
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  const std::vector<std::pair<QString, std::string>> texts = {
      {dialog.ledDataDirectoryName->EditLabel->text(), "データファイル格納ディレクトリ"},
      {dialog.Button1->text(), "変更"},
      {dialog.ledFileCount->EditLabel->text(), "ファイル数"},
      {dialog.ledFileSize->EditLabel->text(), "ファイル総容量"},
      {dialog.Label3->text(), "バイト"},
      {dialog.ledStartDay->EditLabel->text(), "データ日付"},
      {dialog.ledEndDay->EditLabel->text(), "～   "},
      {dialog.CheckBox1->text(), "印刷データを削除"},
      {dialog.Label2->text(), "以前のデータを消去する。"},
      {dialog.OKBtn->text(), "OK"},
      {dialog.CancelBtn->text(), "キャンセル"},
  };
  for (const auto& [shown, expected] : texts) EXPECT_EQ(shown.toStdString(), expected);
  EXPECT_EQ(dialog.ledDataDirectoryName->geometry(), QRect(32, 40, 337, 20));
  EXPECT_EQ(dialog.GroupBox1->geometry(), QRect(32, 88, 385, 169));
  EXPECT_EQ(dialog.pnlYaerMonth->geometry(), QRect(80, 120, 121, 21));
  EXPECT_EQ(dialog.BitBtn2->parentWidget(), dialog.pnlYaerMonth);
  // Every labelled edit is display-only and is skipped by Tab.
  for (QLineEdit* edit : {static_cast<QLineEdit*>(dialog.ledDataDirectoryName),
                          static_cast<QLineEdit*>(dialog.ledFileCount), static_cast<QLineEdit*>(dialog.ledFileSize),
                          static_cast<QLineEdit*>(dialog.ledStartDay), static_cast<QLineEdit*>(dialog.ledEndDay)}) {
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_FALSE(edit->focusPolicy() & Qt::TabFocus);
  }
  // Being the default button is what lets Enter accept the dialog, as ShownModallyEnterIsOk
  // checks.
  EXPECT_TRUE(dialog.OKBtn->isDefault());
}

// --- The statistics.

struct StatisticsCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  // The texts expected in the count, total size, first date, last date and month fields.
  std::string count, size, startDay, endDay, month;
  // The month panel's Tag, year * 12 + month of the earliest record, or 0 without one; for 2005-11
  // it is 2005 * 12 + 11 = 24071.
  int key;
  // Whether the delete check box is enabled; in these cases that goes with having at least one
  // valid record.
  bool deletable;
};

void PrintTo(const StatisticsCase& c, std::ostream* out) { *out << c.name; }

class StatisticsTest : public OptionDialogTest, public testing::WithParamInterface<StatisticsCase> {};

// Only files matching the data-file pattern are counted, but every byte of them counts toward the
// size, valid or not; the dates come from valid records only.
TEST_P(StatisticsTest, ShowsTheDataFilesOfTheFolder) {
  const StatisticsCase& c = GetParam();
  for (const auto& [name, bytes] : c.files) WriteFile(name, bytes);
  dialog.show();
  EXPECT_EQ(dialog.ledFileCount->text().toStdString(), c.count);
  EXPECT_EQ(dialog.ledFileSize->text().toStdString(), c.size);
  EXPECT_EQ(dialog.ledStartDay->text().toStdString(), c.startDay);
  EXPECT_EQ(dialog.ledEndDay->text().toStdString(), c.endDay);
  EXPECT_EQ(dialog.pnlYaerMonth->text().toStdString(), c.month);
  EXPECT_EQ(dialog.pnlYaerMonth->Tag, c.key);
  EXPECT_EQ(dialog.CheckBox1->isEnabled(), c.deletable);
  EXPECT_FALSE(dialog.CheckBox1->isChecked());
  EXPECT_FALSE(dialog.pnlYaerMonth->isEnabled());  // the month controls start disabled
  EXPECT_EQ(dialog.GroupBox1->title().toStdString(), Folder());
  EXPECT_TRUE(boxes.calls().empty());
}

// Three lines the statistics must skip: a non-numeric id, an id of 0 and a line without commas.
// Each ends in \r\r\n like a written data line.
const std::string kInvalid =
    "x,20060101000000,LBP,\\\\HOST,alice,1,1\r\r\n0,20060101000000,a,b,c,1,1\r\r\nno commas\r\r\n";

// In DatesAcrossFiles the earliest date lies in the second file behind its invalid lines and the
// latest in the first, so the range is gathered over all files. The size adds every file's bytes,
// including the invalid lines and the empty third file.
INSTANTIATE_TEST_SUITE_P(
    Folders, StatisticsTest,
    testing::Values(
        StatisticsCase{
            "NoDataFiles", {{"other.txt", "1,20060101000000,a,b,c,1,1\r\r\n"}}, "0", "0", "", "", "", 0, false},
        StatisticsCase{
            "EmptyFiles", {{"PrintData_a.dat", ""}, {"PrintData_b.dat", ""}}, "2", "0", "", "", "", 0, false},
        // Bytes but no valid record: nothing to show or delete.
        StatisticsCase{"NoValidRecord",
                       {{"PrintData_a.dat", kInvalid}},
                       "1",
                       std::to_string(kInvalid.size()),
                       "",
                       "",
                       "",
                       0,
                       false},
        StatisticsCase{
            "DatesAcrossFiles",
            {{"PrintData_a.dat", DataFileLine(1, "20060101120000") + DataFileLine(2, "20060302235959")},
             {"PrintData_b.dat", kInvalid + DataFileLine(3, "20051120000000") + DataFileLine(4, "20051231000000")},
             {"PrintData_c.dat", ""}},
            "3",
            std::to_string(2 * DataFileLine(1, "20060101120000").size() + kInvalid.size() +
                           2 * DataFileLine(3, "20051120000000").size()),
            "2005/11/20",
            "2006/03/02",
            "2005年11月",
            2005 * 12 + 11,
            true}),
    [](const testing::TestParamInfo<StatisticsCase>& param) { return param.param.name; });

// Past 2 GiB a 32-bit sum would go negative. The file is sparse and reads as ending at once.
TEST_F(OptionDialogTest, TotalSizeIsCountedInSixtyFourBits) {
  WriteFile("PrintData_big.dat", "\x1a");
  // Extends the file without writing data; 3ull << 30 is 3221225472, above the 2147483647 that a
  // signed 32-bit int holds.
  fs::resize_file(Folder() + "/PrintData_big.dat", 3ull << 30);
  WriteFile("PrintData_small.dat", DataFileLine(1, "20060101000000"));
  dialog.show();
  EXPECT_EQ(dialog.ledFileSize->text().toStdString(),
            std::to_string((3ull << 30) + DataFileLine(1, "20060101000000").size()));
}

struct CompareCase {
  platform::SystemTime a, b;
  int result;
};

// Each case runs both ways round, so swapping the arguments must negate the result. The first case
// shows that the hour, minute and second are ignored.
TEST(CompareRecordDatesTest, ComparesTheDateOnly) {
  const CompareCase cases[] = {
      {Time(2006, 3, 1, 0, 0, 0), Time(2006, 3, 1, 23, 59, 59), 0},
      {Time(2006, 3, 1), Time(2006, 3, 2), -1},
      {Time(2006, 4, 1), Time(2006, 3, 31), 1},
      {Time(2005, 12, 31), Time(2006, 1, 1), -1},
      {Time(40000, 1, 1), Time(2006, 1, 1), 1},  // unsigned 16 bits
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(TdlgOption::CompareRecordDates(c.a, c.b), c.result) << c.a.year << "-" << c.a.month << "-" << c.a.day;
    EXPECT_EQ(TdlgOption::CompareRecordDates(c.b, c.a), -c.result);
  }
}

// --- The month controls.

TEST_F(OptionDialogTest, TheCheckBoxEnablesTheMonthControls) {
  WriteFile("PrintData_alice.dat", DataFileLine(1, "20060101000000"));
  dialog.show();
  Click(dialog.CheckBox1);
  for (QWidget* control : {static_cast<QWidget*>(dialog.BitBtn1), static_cast<QWidget*>(dialog.BitBtn2),
                           static_cast<QWidget*>(dialog.Label2), static_cast<QWidget*>(dialog.pnlYaerMonth)}) {
    EXPECT_TRUE(control->isEnabled());
  }
  // Keeps the enabled text colour so that unticking can be seen to grey it.
  const QColor ticked = dialog.pnlYaerMonth->palette().color(QPalette::WindowText);
  Click(dialog.CheckBox1);
  EXPECT_FALSE(dialog.BitBtn1->isEnabled());
  EXPECT_FALSE(dialog.Label2->isEnabled());
  EXPECT_NE(dialog.pnlYaerMonth->palette().color(QPalette::WindowText), ticked);  // greyed
}

TEST_F(OptionDialogTest, MonthArrowsStepAcrossTheYear) {
  WriteFile("PrintData_alice.dat", DataFileLine(1, "20060115000000"));
  dialog.show();
  // 2006 * 12 + 1 is 24073. One step back must give 24072, which is 2005 * 12 + 12, and the text
  // must roll over to December of the year before.
  ASSERT_EQ(dialog.pnlYaerMonth->Tag, 2006 * 12 + 1);
  Click(dialog.CheckBox1);
  Click(dialog.BitBtn1);
  EXPECT_EQ(dialog.pnlYaerMonth->text().toStdString(), "2005年12月");
  EXPECT_EQ(dialog.pnlYaerMonth->Tag, 2005 * 12 + 12);
  Click(dialog.BitBtn2);
  EXPECT_EQ(dialog.pnlYaerMonth->text().toStdString(), "2006年01月");
  EXPECT_EQ(dialog.pnlYaerMonth->Tag, 2006 * 12 + 1);
}

// --- The deletion.

TEST_F(OptionDialogTest, DeletionKeepsOnlyLaterMonthsAndDropsInvalidLines) {
  // alice holds a record from the last second of 2005-12, the invalid lines, and a 2006-01 record
  // with a non-ASCII printer name. Only that last record survives a cut at 2005-12.
  WriteFile("PrintData_alice.dat",
            DataFileLine(7, "20051231235959") + kInvalid + DataFileLine(8, "20060101000000", "経理部 プリンタ"));
  WriteFile("PrintData_bob.dat", DataFileLine(1, "20051120000000") + DataFileLine(2, "20051201000000"));
  // notes.txt holds an old record but has no data-file name, so it must stay untouched.
  WriteFile("notes.txt", DataFileLine(1, "20051120000000"));
  dialog.show();
  // The panel starts at the earliest month over both files, bob's 2005-11.
  ASSERT_EQ(dialog.pnlYaerMonth->text().toStdString(), "2005年11月");
  Click(dialog.CheckBox1);
  Click(dialog.BitBtn2);  // 2005年12月: that month and every earlier one go
  Click(dialog.OKBtn);

  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(FileBytes("PrintData_alice.dat"), DataFileLine(8, "20060101000000", "経理部 プリンタ"));
  EXPECT_EQ(FileBytes("PrintData_bob.dat"), "");  // a file that loses every record stays, empty
  EXPECT_EQ(FileBytes("notes.txt"), DataFileLine(1, "20051120000000"));
  // No temporary file stays behind.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"PrintData_alice.dat", "PrintData_bob.dat", "notes.txt"}));
  EXPECT_TRUE(boxes.calls().empty());
  EXPECT_EQ(RegisteredFolder(), "");  // the folder did not change
}

TEST_F(OptionDialogTest, DeletionKeepsEachFilesPermissions) {
  WriteFile("PrintData_alice.dat", DataFileLine(1, "20051120000000") + DataFileLine(2, "20060101000000"));
  // Sets a mode that the rewritten file must end with, so a rewrite through a new temporary file
  // has to carry the mode over.
  fs::permissions(Folder() + "/PrintData_alice.dat", fs::perms(0664));
  dialog.show();
  Click(dialog.CheckBox1);
  // With no month step the cut is the month shown, 2005-11, so only record 1 goes.
  Click(dialog.OKBtn);
  EXPECT_EQ(FileBytes("PrintData_alice.dat"), DataFileLine(2, "20060101000000"));
  EXPECT_EQ(fs::status(Folder() + "/PrintData_alice.dat").permissions(), fs::perms(0664));
}

// A rewrite that cannot be made or finished leaves every data file as it was from there on,
// ends the run with the error box and leaves no temporary file.
struct RewriteFailureCase {
  const char* name;
  bool fileSizeLimit;  // else the folder is immutable, so no temporary file can be made
};

void PrintTo(const RewriteFailureCase& c, std::ostream* out) { *out << c.name; }

class RewriteFailureTest : public OptionDialogTest, public testing::WithParamInterface<RewriteFailureCase> {};

// A single box for the whole run means the second file was never attempted after the first failed,
// and both stay byte for byte.
TEST_P(RewriteFailureTest, LeavesTheDataFilesAsTheyWereAndSaysSo) {
  const std::string first = DataFileLine(1, "20051120000000") + DataFileLine(2, "20060101000000");
  const std::string second = DataFileLine(3, "20051120000000") + DataFileLine(4, "20060201000000");
  WriteFile("PrintData_a.dat", first);
  WriteFile("PrintData_b.dat", second);
  dialog.show();
  Click(dialog.CheckBox1);
  {
    // Both guards live only around the OK click, so the limit or flag is gone again before the
    // files are read back.
    std::optional<FileSizeLimit> limit;
    std::optional<Immutable> immutable;
    if (GetParam().fileSizeLimit) {
      limit.emplace(10);
    } else {
      immutable.emplace(Folder());
      // GTEST_SKIP returns from the test, so OK is never clicked on a folder that is still
      // writable.
      if (!immutable->done()) GTEST_SKIP() << "this file system cannot make a folder immutable";
    }
    Click(dialog.OKBtn);
  }
  const auto calls = boxes.calls();
  ASSERT_EQ(calls.size(), 1u);  // the run ended at the first file
  EXPECT_EQ(calls[0].text, "DATA File open error");
  EXPECT_EQ(calls[0].caption, "error");
  EXPECT_EQ(calls[0].flags, platform::MbIconStop);
  EXPECT_EQ(FileBytes("PrintData_a.dat"), first);
  EXPECT_EQ(FileBytes("PrintData_b.dat"), second);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"PrintData_a.dat", "PrintData_b.dat"}));
  // OK still closes the dialog as accepted, although the deletion stopped with an error.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

INSTANTIATE_TEST_SUITE_P(Failures, RewriteFailureTest,
                         testing::Values(RewriteFailureCase{"WriteFails", true},
                                         RewriteFailureCase{"NoTemporaryFile", false}),
                         [](const testing::TestParamInfo<RewriteFailureCase>& param) { return param.param.name; });

// A data file that cannot be opened is left as it is, with the system's reason shown; the
// other files are rewritten all the same.
TEST_F(OptionDialogTest, AFileThatCannotBeOpenedIsLeftAlone) {
  const std::string locked = DataFileLine(1, "20051120000000") + DataFileLine(2, "20060101000000");
  WriteFile("PrintData_a.dat", locked);
  WriteFile("PrintData_b.dat", DataFileLine(3, "20051120000000") + DataFileLine(4, "20060201000000"));
  dialog.show();
  Click(dialog.CheckBox1);
  {
    // Only the file is made immutable and the folder stays writable, so opening this one file is
    // what fails.
    Immutable immutable(Folder() + "/PrintData_a.dat");
    if (!immutable.done()) GTEST_SKIP() << "this file system cannot make a file immutable";
    Click(dialog.OKBtn);
  }
  const auto calls = boxes.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The text is the system's message for EPERM, which the immutable flag causes. Unlike a failed
  // rewrite, this box does not end the run, so b is still rewritten.
  EXPECT_EQ(calls[0].text, "Operation not permitted\n");
  EXPECT_EQ(calls[0].caption, "Vantorel Error");
  EXPECT_EQ(calls[0].flags, platform::MbIconStop);
  EXPECT_EQ(FileBytes("PrintData_a.dat"), locked);
  EXPECT_EQ(FileBytes("PrintData_b.dat"), DataFileLine(4, "20060201000000"));
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"PrintData_a.dat", "PrintData_b.dat"}));
}

// A ticked check box stays ticked when a folder without records disables it, and OK then
// deletes with the month key 0: no valid record goes, only lines that are none.
TEST_F(OptionDialogTest, TheTickIsKeptWhenTheCheckBoxIsDisabled) {
  const std::string first = Folder();
  WriteFile("PrintData_alice.dat", DataFileLine(1, "20060101000000"));
  const std::string other = test.root / "other";
  fs::create_directories(other);
  WriteFile("PrintData_alice.dat", kInvalid, other);
  dialog.show();
  Click(dialog.CheckBox1);
  // Constructed after the tick so that only the browse click gets this answer.
  BrowserAnswer browser(other);
  Click(dialog.Button1);
  // The other folder has no valid record, so the statistics reset the key to 0 and disable the
  // check box, while the tick and the enabled month panel stay as they were.
  EXPECT_FALSE(dialog.CheckBox1->isEnabled());
  EXPECT_TRUE(dialog.CheckBox1->isChecked());
  EXPECT_TRUE(dialog.pnlYaerMonth->isEnabled());
  EXPECT_EQ(dialog.pnlYaerMonth->Tag, 0);
  // With key 0, no valid date is at or before the cut, so in the other folder only the invalid
  // lines go and the first folder is left alone.
  Click(dialog.OKBtn);
  EXPECT_EQ(FileBytes("PrintData_alice.dat", other), "");  // the deletion ran: the invalid lines are gone
  EXPECT_EQ(FileBytes("PrintData_alice.dat", first), DataFileLine(1, "20060101000000"));
  // OK both deletes and registers the changed folder.
  EXPECT_EQ(RegisteredFolder(), other);
}

// --- The folder.

TEST_F(OptionDialogTest, CancelAfterBrowsingPutsTheOldFolderBack) {
  const std::string old = Folder();
  const std::string other = test.root / "other";
  fs::create_directories(other);
  WriteFile("PrintData_bob.dat", DataFileLine(1, "20060301000000"), other);
  dialog.show();
  BrowserAnswer browser(other);
  Click(dialog.Button1);
  ASSERT_EQ(browser.calls.size(), 1u);
  EXPECT_EQ(browser.calls[0].prompt, "データファイル格納ディレクトリを選択してください。");
  // The browser opens at the folder the dialog currently shows.
  EXPECT_EQ(browser.calls[0].startFolder, old);
  EXPECT_EQ(test.form.dataFileDirectory, other);
  EXPECT_EQ(dialog.GroupBox1->title().toStdString(), other);
  EXPECT_EQ(dialog.ledFileCount->text().toStdString(), "1");

  // A job written now lands in the new folder, which shows that browsing switched the form's
  // folder before OK or Cancel.
  test.form.jobRecord.jobId = 9;  // a job written while the dialog is open goes to the new folder
  test.form.WriteJobRecord();
  EXPECT_TRUE(fs::exists(other + "/PrintData_alice.dat"));

  Click(dialog.CancelBtn);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // Cancel puts the form's folder back and writes no registry value.
  EXPECT_EQ(test.form.dataFileDirectory, old);
  EXPECT_EQ(RegisteredFolder(), "");
  EXPECT_EQ(dialog.ledDataDirectoryName->text().toStdString(), other);  // until the next showing
  EXPECT_TRUE(boxes.calls().empty());
}

TEST_F(OptionDialogTest, EscapeAnswersAsCancel) {
  const std::string old = Folder();
  const std::string other = test.root / "other";
  fs::create_directories(other);
  dialog.show();
  BrowserAnswer browser(other);
  Click(dialog.Button1);
  // Escape must undo the browsed folder just as the Cancel button does.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(test.form.dataFileDirectory, old);
}

TEST_F(OptionDialogTest, OkStoresAChangedFolder) {
  const std::string other = test.root / "other";
  fs::create_directories(other);
  dialog.show();
  BrowserAnswer browser(other);
  Click(dialog.Button1);
  Click(dialog.OKBtn);
  EXPECT_EQ(RegisteredFolder(), other);
  EXPECT_EQ(test.form.dataFileDirectory, other);
}

TEST_F(OptionDialogTest, OkWithoutChangeWritesNothing) {
  const std::string bytes = DataFileLine(1, "20051120000000");
  WriteFile("PrintData_alice.dat", bytes);
  // An unchanged write time shows the file was not even rewritten with the same bytes.
  const auto written = fs::last_write_time(Folder() + "/PrintData_alice.dat");
  dialog.show();
  Click(dialog.OKBtn);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(RegisteredFolder(), "");
  EXPECT_EQ(FileBytes("PrintData_alice.dat"), bytes);
  EXPECT_EQ(fs::last_write_time(Folder() + "/PrintData_alice.dat"), written);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"PrintData_alice.dat"}));
}

TEST_F(OptionDialogTest, BrowsingCancelledChangesNothing) {
  dialog.show();
  BrowserAnswer browser(std::nullopt);
  Click(dialog.Button1);
  EXPECT_EQ(browser.calls.size(), 1u);
  // A cancelled browse leaves the folder text as it was, and OK stays usable.
  EXPECT_EQ(dialog.ledDataDirectoryName->text().toStdString(), Folder());
  EXPECT_TRUE(dialog.OKBtn->isEnabled());
}

// A folder that does not exist is refused: the box, the statistics and OK disabled, the main
// form's folder kept. The browser then starts at the desktop. Showing again with the same text
// takes nothing over again, so the box does not come back.
TEST_F(OptionDialogTest, AMissingFolderIsRefused) {
  const std::string missing = test.root / "missing";
  test.form.dataFileDirectory = missing;
  dialog.show();
  auto calls = boxes.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "ディレクトリが正しくない。");
  EXPECT_EQ(calls[0].caption, "ERROR");
  EXPECT_EQ(calls[0].flags, platform::MbIconStop);
  // The statistics group and OK are disabled, so the dialog can only be cancelled or pointed at
  // another folder.
  EXPECT_FALSE(dialog.GroupBox1->isEnabled());
  EXPECT_FALSE(dialog.OKBtn->isEnabled());
  EXPECT_EQ(test.form.dataFileDirectory, missing);

  BrowserAnswer browser(std::nullopt);
  Click(dialog.Button1);
  ASSERT_EQ(browser.calls.size(), 1u);
  // With the current folder refused, the browser starts at the desktop location that Qt reports.
  EXPECT_EQ(browser.calls[0].startFolder,
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString());

  Click(dialog.CancelBtn);
  dialog.show();
  // The count is still the first showing's single box.
  EXPECT_EQ(boxes.calls().size(), 1u);
}

TEST_F(OptionDialogTest, IsCentredOnTheScreenAtEveryShowing) {
  for (int showing = 0; showing < 2; ++showing) {
    dialog.show();
    const QRect screen = dialog.screen()->geometry();
    const QSize outer = dialog.frameGeometry().size();
    // The expected position is worked out from the frame size, so the title bar and borders count
    // in the centring.
    EXPECT_EQ(dialog.pos(), QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));
    // Moving away before the next showing proves that the dialog is centred again rather than left
    // where it was.
    dialog.move(0, 0);
    Click(dialog.CancelBtn);
  }
}

// Shown modally, as the tray menu shows it: Enter is OK, also while the browse button has the
// focus (pressing it would open the folder browser instead).
TEST_F(OptionDialogTest, ShownModallyEnterIsOk) {
  // Answers any browse with a cancel and records it, so an empty call list shows that Return never
  // pressed the browse button.
  BrowserAnswer browser(std::nullopt);
  // Runs once the modal loop has started: it moves the focus to the browse button and presses
  // Return there.
  ModalAnswerer answer([this](QWidget* modal) {
    dialog.Button1->setFocus();
    QTest::keyClick(modal, Qt::Key_Return);
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(browser.calls.empty());
}

}  // namespace
