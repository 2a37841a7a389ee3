#pragma once
#include <QWidget>

class QLabel;
class TdmRegistryCtl;
namespace platform {
class TTimer;
}

// VantorelStop's one window: asks a running monitor to end through the status value, polls
// it until the monitor answers that it has ended, says so, and closes a second later.
class TForm1 : public QWidget {
 public:
  explicit TForm1(QWidget* owner = nullptr);
  ~TForm1() override;

  // --- Event handlers.
  void FormCreate();
  void Timer1Timer();  // the poll
  void Timer2Timer();  // the delayed close

  // --- Components.
  QLabel* Label1 = nullptr;
  platform::TTimer* Timer1 = nullptr;
  platform::TTimer* Timer2 = nullptr;

  // --- Members.
  TdmRegistryCtl* registry = nullptr;

 private:
  void ShowEnded();
};

// The stop tool's main form; closing it ends the program.
extern TForm1* Form1;
