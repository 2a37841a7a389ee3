#pragma once
#include <QAbstractTableModel>

#include "reports/PrintLogList.h"

// The print-log viewer's grid: column 0 the row numbers, columns 1 to 5 the fields of one
// list line each row. The cells are cut from the lines as they are drawn, so a million
// records cost no text beyond their lines. Without lines it holds one blank row.
class PrintLogModel : public QAbstractTableModel {
 public:
  static constexpr int kColumns = 6;

  explicit PrintLogModel(QObject* parent = nullptr);

  // Back to the header row and one blank row.
  void Clear();
  // One row per line, in the list's order.
  void SetLines(PrintLogList lines);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  PrintLogList lines_;
};
