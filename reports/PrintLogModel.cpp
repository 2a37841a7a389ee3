#include "reports/PrintLogModel.h"

#include <QPalette>
#include <utility>

#include "reports/PrintLog.h"

namespace {

const char* const kHeaders[PrintLogModel::kColumns] = {"", "日時", "プリンタ名", "コンピュータ名", "ユーザー名", "枚数"};

}  // namespace

PrintLogModel::PrintLogModel(QObject* parent) : QAbstractTableModel(parent) {}

void PrintLogModel::Clear() { SetLines({}); }

void PrintLogModel::SetLines(PrintLogList lines) {
  beginResetModel();
  // Swapped, not moved into: a string moved from a short one would keep its long buffer,
  // and the former lines would stay until the next load had built its own.
  std::swap(lines_, lines);
  endResetModel();
}

int PrintLogModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return lines_.Empty() ? 1 : static_cast<int>(lines_.Count());
}

int PrintLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant PrintLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Column 0 is the grid's fixed column: drawn like the header.
  if (role == Qt::BackgroundRole && index.column() == 0) return QPalette().button();
  if (role != Qt::DisplayRole || lines_.Empty()) return {};
  const auto row = static_cast<size_t>(index.row());
  if (index.column() == 0) return QString::number(row + 1);
  return QString::fromStdString(TfrmPrintLog::GetCsvField(lines_[row], index.column() - 1));
}

QVariant PrintLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
  return QString::fromUtf8(kHeaders[section]);
}

Qt::ItemFlags PrintLogModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.column() == 0) return Qt::ItemIsEnabled;  // the fixed column is never selected
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
