#pragma once
#include <QDialog>
#include <string>
#include <string_view>

class PrintLogModel;
class QFrame;
class QKeyEvent;
class QPushButton;
class QShowEvent;
class QTableView;

// The print-log viewer: one grid row per valid record of every data file in the data
// folder, oldest first, read anew at every showing. It changes nothing.
class TfrmPrintLog : public QDialog {
 public:
  explicit TfrmPrintLog(QWidget* owner = nullptr);

  // --- Event handlers.
  void FormShow();
  void Button1Click();

  // Fills the grid from the data files, under the data lock.
  void LoadPrintLog();
  // Field n (from 0) of a line whose fields each end in a comma: the text before the
  // (n + 1)-th comma, after the n-th. Empty when the line has fewer than n + 1 commas.
  static std::string GetCsvField(std::string_view line, int n);

  // --- Components.
  QTableView* StringGrid1 = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  PrintLogModel& Grid() const;
};

// Made once by the start-up routine; the tray menu shows it.
extern TfrmPrintLog* frmPrintLog;
