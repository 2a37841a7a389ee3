#include "stoptool/MainForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <exception>

#include "platform/os/Timer.h"
#include "platform/registry/Registry.h"
#include "shared/DesignFont.h"
#include "shared/StopHandshake.h"
#include "shared/dmRegistry.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kPollInterval = 1000;
constexpr int kCloseDelay = 1000;

// The window as designed: its outer size, by which it is centred, and its client area.
constexpr QSize kOuterSize(460, 132);
constexpr QSize kClientSize(452, 98);

// Writes the stop request unless the monitor has ended since the first read: the look and
// the write are one transaction of the hive, so a 2 that the monitor wrote in between is not
// overwritten by a 1 that nobody would answer. True when it found the 2. A request that
// cannot be written is silent, as the registry module's writes are.
bool EndedElseRequestStop() {
  try {
    platform::TRegistry reg(platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE);
    reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    return reg.OpenKey(kSettingKey, true) && !reg.WriteIntegerUnless(kStatusValue, kStatusStopRequested, kStatusEnded);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TForm1::TForm1(QWidget* owner) : QWidget(owner) {
  setWindowTitle(QStringLiteral("Holmivarを終了"));
  setFont(DesignFont());
  resize(kClientSize);

  Label1 = new QLabel(QStringLiteral("Label1"), this);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setFont(DesignFont(16));
  auto* layout = new QVBoxLayout(this);  // the label fills the client area at any size
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Label1);

  Timer1 = new platform::TTimer(this);
  Timer1->OnTimer = [this] { Timer1Timer(); };
  Timer2 = new platform::TTimer(this);
  Timer2->OnTimer = [this] { Timer2Timer(); };

  registry = new TdmRegistryCtl(this);
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
  Timer1->SetInterval(0);
  Timer2->SetInterval(0);

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  move(screen.width() / 2 - kOuterSize.width() / 2, screen.height() / 2 - kOuterSize.height() / 2);

  Label1->setText(QStringLiteral("Vantorelを終了します。"));
  if (registry->ReadInteger(platform::HKEY_LOCAL_MACHINE, kSettingKey, kStatusValue) == kStatusEnded ||
      EndedElseRequestStop()) {
    ShowEnded();
    return;
  }
  Timer1->SetInterval(kPollInterval);
}

void TForm1::Timer1Timer() {
  Timer1->SetInterval(0);
  if (registry->ReadInteger(platform::HKEY_LOCAL_MACHINE, kSettingKey, kStatusValue) == kStatusEnded) {
    ShowEnded();
    return;
  }
  // No limit and no time-out: the user closes the window when no monitor answers.
  Timer1->SetInterval(kPollInterval);
}

void TForm1::Timer2Timer() { close(); }

void TForm1::ShowEnded() {
  Label1->setText(QStringLiteral("Vantorelは終了しました。"));
  Timer2->SetInterval(kCloseDelay);
}
