#include "reports/PrintLog.h"

#include <QCollator>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QVBoxLayout>
#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "monitor/MainForm.h"
#include "platform/gui/Application.h"
#include "platform/gui/BusyCursor.h"
#include "platform/gui/FormPlacement.h"
#include "platform/os/FileSearch.h"
#include "reports/PrintLogList.h"
#include "reports/PrintLogModel.h"
#include "shared/DesignFont.h"

TfrmPrintLog* frmPrintLog = nullptr;

namespace {

constexpr int kRowHeight = 16;
constexpr int kTimeColumn = 1;
// Column 1's width is not fixed: it is what a time stamp takes in the font in use.
constexpr std::array<int, PrintLogModel::kColumns> kColumnWidths = {30, 0, 120, 120, 80, 40};

// The width of the widest time stamp in the grid's font, each digit the font's widest, with
// the margins of a cell and the grid line: the seconds always show, as the user cannot widen
// the column.
int TimeColumnWidth(const QTableView& grid) {
  const QFontMetrics metrics(grid.font());
  QChar widest = '0';
  for (const QChar digit : QStringLiteral("123456789")) {
    if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(widest)) widest = digit;
  }
  QStyleOptionViewItem cell;
  cell.initFrom(&grid);
  cell.font = grid.font();
  cell.fontMetrics = metrics;
  cell.features = QStyleOptionViewItem::HasDisplay;
  cell.text = QStringLiteral("0000-00-00 00:00:00").replace('0', widest);
  const int text = grid.style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), &grid).width();
  return text + (grid.showGrid() ? 1 : 0);
}

// The lines take about the bytes of the files they come from: reserved once, the list
// never holds two copies of its text while it grows.
uint64_t TotalSize(const std::string& folder, const std::vector<std::string>& names) {
  uint64_t total = 0;
  for (const std::string& name : names) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(folder + "/" + name, error);
    if (!error) total += size;
  }
  return total;
}

// The user's locale, letter case ignored.
QCollator LineCollator() {
  QCollator collator(QLocale::system());
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

}  // namespace

TfrmPrintLog::TfrmPrintLog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("frmPrintLog");
  setWindowTitle(QString::fromUtf8("印刷ログの表示"));
  setFont(DesignFont());
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  StringGrid1 = new QTableView(this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setModel(new PrintLogModel(StringGrid1));
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
  StringGrid1->setWordWrap(false);
  StringGrid1->setTextElideMode(Qt::ElideNone);  // a cell too narrow clips its text, as a grid does
  StringGrid1->verticalHeader()->hide();  // column 0 holds the row numbers
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->verticalHeader()->setMinimumSectionSize(kRowHeight);
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->horizontalHeader()->setFixedHeight(kRowHeight);
  StringGrid1->horizontalHeader()->setHighlightSections(false);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setFixedHeight(36);
  Button1 = new QPushButton(QString::fromUtf8("閉じる"), Panel1);
  Button1->setObjectName("Button1");
  Button1->setGeometry(8, 6, 97, 25);
  Button1->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &TfrmPrintLog::Button1Click);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(StringGrid1);
  layout->addWidget(Panel1);
  setTabOrder(StringGrid1, Button1);

  // Once, here: every showing keeps the size the user left.
  platform::SetOuterSize(*this, 541, 574);
}

PrintLogModel& TfrmPrintLog::Grid() const { return *static_cast<PrintLogModel*>(StringGrid1->model()); }

void TfrmPrintLog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window system's own showings (a window mapped again) are not new showings.
  if (!event->spontaneous()) FormShow();
}

// Only the button and the close box close the window: Escape closes nothing.
void TfrmPrintLog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void TfrmPrintLog::FormShow() {
  platform::CentreOnScreen(*this);
  LoadPrintLog();
}

void TfrmPrintLog::Button1Click() { close(); }

void TfrmPrintLog::LoadPrintLog() {
  const platform::TBusyCursor busy;

  // The header row and one blank row. The cells are never edited, so no editor is open.
  Grid().Clear();
  StringGrid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
  for (int column = 0; column < PrintLogModel::kColumns; ++column) {
    StringGrid1->setColumnWidth(
        column, column == kTimeColumn ? TimeColumnWidth(*StringGrid1) : kColumnWidths[static_cast<size_t>(column)]);
  }
  StringGrid1->setCurrentIndex(Grid().index(0, 1));

  const DataLockHold hold;  // until the grid is filled, its result not looked at
  const std::vector<std::string> names = platform::FindFiles(frmMain->dataFileDirectory, "PrintData*.dat");
  if (names.empty()) return;

  PrintLogList lines;
  lines.Reserve(TotalSize(frmMain->dataFileDirectory, names));
  for (const std::string& name : names) {
    const std::string path = frmMain->dataFileDirectory + "/" + name;
    for (bool first = true; frmMain->ReadDataRecord(first, false, path); first = false) {
      if (frmMain->readRecord.jobId == -1) continue;  // not a record
      lines.Add(frmMain->readRecord);
    }
  }

  if (lines.Empty()) {
    platform::MessageBox("印刷データがありません。", "Vantorel", platform::MbIconStop);
    Grid().Clear();
    StringGrid1->setCurrentIndex(Grid().index(0, 1));
    return;
  }

  lines.Sort(LineCollator());
  const auto newest = static_cast<int>(lines.Count()) - 1;
  Grid().SetLines(std::move(lines));
  const QModelIndex current = Grid().index(newest, 1);
  StringGrid1->setCurrentIndex(current);
  StringGrid1->scrollTo(current);
}

std::string TfrmPrintLog::GetCsvField(std::string_view line, int n) {
  if (n < 0) return {};
  // Every comma byte separates: in UTF-8 no byte of a longer character has its value.
  size_t begin = 0;
  for (int k = 0; k < n; ++k) {
    const size_t comma = line.find(',', begin);
    if (comma == std::string_view::npos) return {};
    begin = comma + 1;
  }
  const size_t end = line.find(',', begin);
  if (end == std::string_view::npos) return {};
  return std::string(line.substr(begin, end - begin));
}
