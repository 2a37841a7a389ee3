#pragma once
#include <QDialog>
#include <QLabel>
#include <array>
#include <string>

#include "reports/Components.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The monthly tally window: the pages printed on one printer in one month, per computer
// or per user, over every data file of the data folder. Made once; every showing keeps
// the printer and the month the user left.
class TfrmPrintCalc : public QDialog {
 public:
  static constexpr int kMaxEntries = 128;

  explicit TfrmPrintCalc(QWidget* owner = nullptr);

  // --- Event handlers.
  void FormCreate();
  void FormShow();
  void BitBtn1Click();
  void BitBtn2Click();
  void btnCalcClick();
  void Button1Click();
  void FormClose();
  // Runs FormClose on every closing, then ends the showing.
  void done(int result) override;

  // Writes the month key into the month panel's caption.
  void ShowCalcMonth();

  // The printer box's selected position; -1 when none is, as after typing a name.
  int PrinterItemIndex() const;
  void SetPrinterItemIndex(int index);

  // --- Components.
  TPanel* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* cmbPrinterName = nullptr;
  QLabel* Label2 = nullptr;
  TPanel* pnlYaerMonth = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QRadioButton* rbtComputer = nullptr;
  QRadioButton* rbtUser = nullptr;
  QPushButton* btnCalc = nullptr;
  TPanel* Panel2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  // --- The entry table of the last tally.
  int calcCount = 0;
  int calcTotal = 0;
  std::array<std::string, kMaxEntries> calcNames;
  std::array<int, kMaxEntries> calcPages{};
  // The pages of the records whose names found the table full: counted in the total,
  // listed under a line of their own.
  int calcUnlisted = 0;
  bool calcOverflow = false;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ReadDataFolder(int year, int month, const std::string& printer);
  void AddToEntry(std::string_view name, int printed);
  std::string Output() const;
};

// Made once by the start-up routine; the tray menu shows it.
extern TfrmPrintCalc* frmPrintCalc;
