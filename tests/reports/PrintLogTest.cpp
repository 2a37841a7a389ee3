#include "reports/PrintLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCollator>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "monitor/TestForm.h"
#include "platform/gui/Application.h"
#include "platform/gui/DesignFonts.h"
#include "platform/os/LastError.h"
#include "support/ModalAnswerer.h"
#include "support/WithoutFileAccessOverride.h"

namespace {

constexpr const char* kNoData = "印刷データがありません。";

// One data-file line as the monitor writes it, CR CR LF included.
std::string DataLine(int id, const char* stamp, const char* printer, const char* machine, const char* user,
                     int printed) {
  return std::to_string(id) + "," + stamp + "," + printer + "," + machine + "," + user + "," +
         std::to_string(printed * 2) + "," + std::to_string(printed) + "\r\r\n";
}

// A box the viewer asked for, with what held while it was up.
struct Box {
  platform::MessageBoxCall call;
  bool busyCursor = false;
  bool dataLockTaken = false;
};

// The viewer over the test's main form and data folder, shown as the tray menu shows it.
class PrintLogTest : public testing::Test {
 protected:
  // Before any window is made, as at start-up.
  static void SetUpTestSuite() { platform::SubstituteDesignFonts(); }

  PrintLogTest() {
    platform::SetMessageBoxResponder([this](const platform::MessageBoxCall& call) {
      const QCursor* cursor = QApplication::overrideCursor();
      boxes.push_back({call, cursor != nullptr && cursor->shape() == Qt::WaitCursor, !test.form.dataLock->IsSet()});
      return 1;
    });
    test.form.ShowPrintLog = [this] { window.exec(); };
  }
  ~PrintLogTest() override { platform::SetMessageBoxResponder(nullptr); }

  std::string DataFile(const std::string& name) const { return test.form.dataFileDirectory + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(DataFile(name), std::ios::binary | std::ios::app) << bytes;
  }

  // The grid's rows, columns joined with '|'.
  std::vector<std::string> Rows() const {
    const QAbstractItemModel& model = *window.StringGrid1->model();
    std::vector<std::string> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
      std::string row;
      for (int c = 0; c < model.columnCount(); ++c) {
        if (c > 0) row += '|';
        row += model.index(r, c).data().toString().toStdString();
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Opens the viewer from the tray menu, keeps what it shows and closes it with its button.
  std::vector<std::string> ShowAndClose() {
    std::vector<std::string> shown;
    ModalAnswerer answer([&](QWidget* modal) {
      EXPECT_EQ(modal, &window);
      EXPECT_EQ(test.form.busyDialog, kMenuPrintLog);
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the busy cursor only while loading
      EXPECT_TRUE(test.form.dataLock->IsSet());            // released once the grid is filled
      shown = Rows();
      currentRow = window.StringGrid1->currentIndex().row();
      const QRect current = window.StringGrid1->visualRect(window.StringGrid1->currentIndex());
      currentVisible = window.StringGrid1->viewport()->rect().contains(current);
      QTest::mouseClick(window.Button1, Qt::LeftButton);
    });
    test.form.mmPrintLogClick();
    EXPECT_FALSE(window.isVisible());
    return shown;
  }

  TestForm test;
  std::vector<Box> boxes;
  TfrmPrintLog window;
  int currentRow = -1;
  bool currentVisible = false;
};

TEST_F(PrintLogTest, WindowHasTheDesignsComponentsTextsAndPlaces) {
  EXPECT_EQ(window.windowTitle().toStdString(), "印刷ログの表示");
  EXPECT_EQ(window.size(), QSize(541, 574));  // before the first showing no frame is known
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(window.font().family().toStdString(), "ＭＳ Ｐゴシック");
  EXPECT_EQ(window.font().pixelSize(), 12);
  EXPECT_EQ(QFontInfo(window.font()).family().toStdString(), "IPAPGothic");
  EXPECT_EQ(window.palette().color(QPalette::Window), window.palette().color(QPalette::Button));

  ASSERT_EQ(window.Button1->parentWidget(), window.Panel1);
  EXPECT_EQ(window.Button1->text().toStdString(), "閉じる");
  EXPECT_EQ(window.Button1->geometry(), QRect(8, 6, 97, 25));
  // The tab order: the grid, then the panel's button.
  QWidget* next = window.StringGrid1->nextInFocusChain();
  while (next != nullptr && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  EXPECT_EQ(next, window.Button1);

  ShowAndClose();
  const QRect client = window.rect();
  EXPECT_EQ(window.Panel1->geometry(), QRect(0, client.height() - 36, client.width(), 36));
  EXPECT_EQ(window.StringGrid1->geometry(), QRect(0, 0, client.width(), client.height() - 36));
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const QSize outer = window.frameGeometry().size();
  EXPECT_EQ(window.pos(), QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));

  const QTableView& grid = *window.StringGrid1;
  const std::vector<int> widths = {30, -1, 120, 120, 80, 40};  // column 1: see TheTimeColumnShowsTheSeconds
  const std::vector<std::string> headers = {"", "日時", "プリンタ名", "コンピュータ名", "ユーザー名", "枚数"};
  ASSERT_EQ(grid.model()->columnCount(), 6);
  for (int c = 0; c < 6; ++c) {
    if (widths[c] > 0) {
      EXPECT_EQ(grid.columnWidth(c), widths[c]) << c;
    }
    EXPECT_EQ(grid.model()->headerData(c, Qt::Horizontal).toString().toStdString(), headers[c]) << c;
  }
  EXPECT_EQ(grid.horizontalHeader()->height(), 16);
  EXPECT_EQ(grid.rowHeight(0), 16);
  EXPECT_FALSE(grid.verticalHeader()->isVisible());  // column 0 numbers the rows
  EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Column 1 is as wide as its stamps need in the font in use, the cell's margins and the grid
// line included: no stamp loses its seconds, whatever its digits.
TEST_F(PrintLogTest, TheTimeColumnShowsTheSeconds) {
  Write("PrintData_alice.dat", DataLine(1, "20260402111000", "P", "M", "U", 1) +
                                   DataLine(2, "20000808080808", "P", "M", "U", 1) +
                                   DataLine(3, "19991231235959", "P", "M", "U", 1));
  ASSERT_EQ(ShowAndClose().size(), 3u);
  const QAbstractItemView& grid = *window.StringGrid1;
  const int needed = grid.sizeHintForColumn(1);
  EXPECT_GE(window.StringGrid1->columnWidth(1), needed);
  EXPECT_LE(window.StringGrid1->columnWidth(1), needed + QFontMetrics(grid.font()).horizontalAdvance('0'));
}

// The window is sized once: a size the user gave it stays at the next showing, centred by it.
TEST_F(PrintLogTest, ASizeTheUserGaveStaysAtTheNextShowing) {
  window.show();
  const QSize first = window.size();
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  window.show();
  EXPECT_EQ(window.size(), first);
  window.resize(620, 480);
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  ShowAndClose();
  EXPECT_EQ(window.size(), QSize(620, 480));
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const QSize outer = window.frameGeometry().size();
  EXPECT_EQ(window.pos(), QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));
}

// The button and the close box close the window; Escape does not.
TEST_F(PrintLogTest, ClosesByItsButtonOrCloseBoxOnly) {
  window.show();
  QTest::keyClick(window.StringGrid1, Qt::Key_Escape);
  EXPECT_TRUE(window.isVisible());
  window.close();  // what the close box asks for
  EXPECT_FALSE(window.isVisible());
  window.show();
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
}

// Several users' files in one list in time order, not in file order; each row numbered in
// column 0; the newest record the current row, scrolled into view.
TEST_F(PrintLogTest, ListsEveryUsersRecordsOldestFirst) {
  Write("PrintData_alice.dat", DataLine(1, "20060315090507", "LBP-3500", "\\\\HOST", "alice", 3) +
                                   DataLine(2, "20070101000000", "LBP-3500", "\\\\HOST", "alice", 4));
  Write("PrintData_bob.dat", DataLine(1, "20060401120000", "経理部 プリンタ", "\\\\PC-002", "山田", 5) +
                                 DataLine(2, "20051231235959", "PX-105", "\\\\PC-002", "山田", 6));
  for (int i = 0; i < 40; ++i) Write("PrintData_carol.dat", DataLine(i + 1, "20080101000000", "P", "\\\\C", "carol", i));

  const auto rows = ShowAndClose();
  ASSERT_EQ(rows.size(), 44u);
  EXPECT_EQ(rows[0], "1|2005-12-31 23:59:59|PX-105|\\\\PC-002|山田|6");
  EXPECT_EQ(rows[1], "2|2006-03-15 09:05:07|LBP-3500|\\\\HOST|alice|3");
  EXPECT_EQ(rows[2], "3|2006-04-01 12:00:00|経理部 プリンタ|\\\\PC-002|山田|5");
  EXPECT_EQ(rows[3], "4|2007-01-01 00:00:00|LBP-3500|\\\\HOST|alice|4");
  EXPECT_EQ(rows[4].substr(0, 24), "5|2008-01-01 00:00:00|P|");
  EXPECT_EQ(rows[43].substr(0, 25), "44|2008-01-01 00:00:00|P|");
  EXPECT_EQ(currentRow, 43);
  EXPECT_TRUE(currentVisible);
  EXPECT_TRUE(boxes.empty());
}

// Equal lines are both kept; in one second the count is compared as text, so 10 comes
// before 9; an empty name leaves its cell empty and the others in their columns.
TEST_F(PrintLogTest, KeepsEqualLinesComparesCountsAsTextAndLeavesEmptyNamesInPlace) {
  Write("PrintData_alice.dat", DataLine(9, "20060315090507", "LBP", "\\\\HOST", "alice", 9) +
                                   DataLine(10, "20060315090507", "LBP", "\\\\HOST", "alice", 10) +
                                   DataLine(11, "20060315090508", "LBP", "\\\\HOST", "alice", 2) +
                                   DataLine(12, "20060315090508", "LBP", "\\\\HOST", "alice", 2) +
                                   DataLine(13, "20060315090509", "", "\\\\HOST", "alice", 1) +
                                   DataLine(14, "20060315090510", "LBP", "", "", 0));
  const auto rows = ShowAndClose();
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "1|2006-03-15 09:05:07|LBP|\\\\HOST|alice|10",
                      "2|2006-03-15 09:05:07|LBP|\\\\HOST|alice|9",
                      "3|2006-03-15 09:05:08|LBP|\\\\HOST|alice|2",
                      "4|2006-03-15 09:05:08|LBP|\\\\HOST|alice|2",
                      "5|2006-03-15 09:05:09||\\\\HOST|alice|1",
                      "6|2006-03-15 09:05:10|LBP|||0",
                  }));
}

// Lines that are not records are skipped without a word; one record gives one row, and
// it is the current one.
TEST_F(PrintLogTest, SkipsLinesThatAreNoRecords) {
  Write("PrintData_alice.dat", "garbage\r\r\n0,20060315090507,P,M,U,1,1\r\r\n1,20060315090507,P,M,U,1\r\r\n" +
                                   DataLine(5, "20060315090507", "P", "M", "U", 7) + "\r\r\n");
  EXPECT_EQ(ShowAndClose(), (std::vector<std::string>{"1|2006-03-15 09:05:07|P|M|U|7"}));
  EXPECT_EQ(currentRow, 0);
  EXPECT_TRUE(boxes.empty());
}

struct NoDataCase {
  const char* name;
  void (*prepare)(const std::string& folder);
  bool box;  // "印刷データがありません。" is shown
};

void PrintTo(const NoDataCase& c, std::ostream* out) { *out << c.name; }

class PrintLogNoDataTest : public PrintLogTest, public testing::WithParamInterface<NoDataCase> {};

// Nothing to list: the header row and one blank row; the box only when files were there.
TEST_P(PrintLogNoDataTest, ShowsOneBlankRow) {
  GetParam().prepare(test.form.dataFileDirectory);
  EXPECT_EQ(ShowAndClose(), (std::vector<std::string>{"|||||"}));
  EXPECT_EQ(currentRow, 0);
  if (!GetParam().box) {
    EXPECT_TRUE(boxes.empty());
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].call.text, kNoData);
  EXPECT_EQ(boxes[0].call.caption, "Vantorel");
  EXPECT_EQ(boxes[0].call.flags, platform::MbIconStop);
  EXPECT_TRUE(boxes[0].busyCursor);
  EXPECT_TRUE(boxes[0].dataLockTaken);  // the box is shown under the lock
}

void Bytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintLogNoDataTest,
    testing::Values(
        NoDataCase{"FolderMissing", [](const std::string& folder) { std::filesystem::remove_all(folder); }, false},
        NoDataCase{"FolderEmpty", [](const std::string&) {}, false},
        NoDataCase{"NoNameMatches",
                   [](const std::string& folder) {
                     const std::string line = DataLine(1, "20060315090507", "P", "M", "U", 1);
                     for (const char* name : {"printdata_a.dat", "PrintData_a.txt", "PrintData_a.DAT", "XPrintData.dat",
                                              "PrintData_a.dat.bak"}) {
                       Bytes(folder + "/" + name, line);
                     }
                     std::filesystem::create_directory(folder + "/PrintData_folder.dat");
                   },
                   false},
        NoDataCase{"EmptyFile", [](const std::string& folder) { Bytes(folder + "/PrintData_a.dat", ""); }, true},
        NoDataCase{"NoValidRecord",
                   [](const std::string& folder) {
                     Bytes(folder + "/PrintData_a.dat", "x\r\r\n-1,20060315090507,P,M,U,1,1\r\r\n");
                     Bytes(folder + "/PrintData_b.dat", "\x1a" + DataLine(1, "20060315090507", "P", "M", "U", 1));
                   },
                   true}),
    [](const auto& c) { return std::string(c.param.name); });

// Each showing reads the files anew: after every record has gone, the box and the blank
// row, nothing of the former showing.
TEST_F(PrintLogTest, ShowingAgainReadsTheFilesAnew) {
  Write("PrintData_alice.dat", DataLine(1, "20060315090507", "P", "M", "U", 1));
  ASSERT_EQ(ShowAndClose().size(), 1u);
  Write("PrintData_bob.dat", DataLine(1, "20050315090507", "Q", "M", "U", 2));
  EXPECT_EQ(ShowAndClose(),
            (std::vector<std::string>{"1|2005-03-15 09:05:07|Q|M|U|2", "2|2006-03-15 09:05:07|P|M|U|1"}));
  std::filesystem::resize_file(DataFile("PrintData_alice.dat"), 0);
  std::filesystem::resize_file(DataFile("PrintData_bob.dat"), 0);
  EXPECT_EQ(ShowAndClose(), (std::vector<std::string>{"|||||"}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].call.text, kNoData);
}

// A file that cannot be opened gets the reader's box with the system's text, and the other
// files are still listed.
TEST_F(PrintLogTest, FileThatCannotBeOpenedIsReportedAndTheOthersListed) {
  Write("PrintData_alice.dat", DataLine(1, "20060315090507", "P", "M", "alice", 1));
  Write("PrintData_bob.dat", DataLine(1, "20060315090508", "P", "M", "bob", 2));
  Write("PrintData_carol.dat", DataLine(1, "20060315090509", "P", "M", "carol", 3));
  ASSERT_EQ(::chmod(DataFile("PrintData_bob.dat").c_str(), 0), 0);
  std::vector<std::string> rows;
  {
    const WithoutFileAccessOverride asAnyUser;
    rows = ShowAndClose();
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1|2006-03-15 09:05:07|P|M|alice|1", "2|2006-03-15 09:05:09|P|M|carol|3"}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].call.text, platform::ErrorText(EACCES));
  EXPECT_EQ(boxes[0].call.caption, "Vantorel Error");
  EXPECT_EQ(boxes[0].call.flags, platform::MbIconStop);
  EXPECT_TRUE(boxes[0].dataLockTaken);
}

// Whatever bytes the files hold: no crash, every row numbered, and the rows in the order
// of the locale's collation.
TEST_F(PrintLogTest, HostileFilesGiveSortedRows) {
  std::mt19937 random(1999);
  const std::string valid = DataLine(123, "20060315090507", "経理部 プリンタ", "\\\\PC-001", "山田", 12);
  for (int f = 0; f < 4; ++f) {
    std::string bytes;
    for (int line = 0; line < 300; ++line) {
      std::string text = valid;
      // Damage a few bytes of a valid line, or make a line of random bytes.
      if (random() % 4 == 0) {
        text.assign(random() % 300, '\0');
        for (char& c : text) c = static_cast<char>(random() % 256);
      } else {
        for (int k = static_cast<int>(random() % 4); k > 0; --k) {
          text[random() % text.size()] = static_cast<char>(random() % 256);
        }
      }
      bytes += text;
    }
    Write("PrintData_" + std::to_string(f) + ".dat", bytes);
  }
  window.show();
  const QAbstractItemModel& model = *window.StringGrid1->model();
  ASSERT_GT(model.rowCount(), 0);
  QCollator collator(QLocale::system());
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  QString previous;
  for (int r = 0; r < model.rowCount(); ++r) {
    ASSERT_EQ(model.index(r, 0).data().toString(), QString::number(r + 1));
    QString line;
    for (int c = 1; c < 6; ++c) line += model.index(r, c).data().toString() + ',';
    if (r > 0) {
      EXPECT_LE(collator.compare(previous, line), 0) << r;
    }
    previous = line;
  }
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
