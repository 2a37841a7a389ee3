#pragma once
#include <QDialog>
#include <string>

class QFrame;
class QLabel;
class QPushButton;

// The web address for inquiries that the version box shows and opens: a build setting
// (VANTOREL_CONTACT_ADDRESS).
extern const char* const contactAddress;

// The version box: the product, the program's file version as its own version record gives
// it, a line on what the program does, and the address for inquiries, which opens in the
// browser when clicked and stays in the visited colour from then on.
class TAboutBox : public QDialog {
 public:
  explicit TAboutBox(QWidget* owner = nullptr);

  // --- Event handlers.
  void FormShow();
  void Label1Click();

  // The file version of the running program's own record, "1.0.4.5"; "(未定義)" when its
  // file carries none or cannot be read.
  std::string GetFileVersionText();

  // --- Components.
  QFrame* Panel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Version = nullptr;
  QLabel* Comments = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* OKButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;  // Label1's clicks
};

// Made once by the start-up routine; the tray menu shows it.
extern TAboutBox* AboutBox;
