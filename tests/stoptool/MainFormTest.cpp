// The stop tool's window in-process: its handlers against a private hive, its own timers,
// and the start-up routine as the program runs it.
#include "stoptool/MainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/Application.h"
#include "platform/os/Places.h"
#include "platform/os/Timer.h"
#include "platform/registry/Registry.h"
#include "shared/dmRegistry.h"
#include "stoptool/StartUp.h"
#include "support/HeldHiveWrite.h"
#include "support/ModalAnswerer.h"
#include "support/TempRoot.h"

namespace {

using namespace std::chrono_literals;
using platform::HKEY_LOCAL_MACHINE;
using platform::RegDataType;
using Bytes = std::vector<uint8_t>;

const std::string kSetting = "SOFTWARE\\Vantorel\\Setting";
const std::string kStatus = "VantorelStatus";
const QString kEnding = QStringLiteral("Vantorelを終了します。");
const QString kEnded = QStringLiteral("Vantorelは終了しました。");

struct Stored {
  RegDataType type;
  Bytes data;
  bool operator==(const Stored&) const = default;
};

Bytes Integer(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
          static_cast<uint8_t>(bits >> 24)};
}

void Store(const Stored& value) {
  platform::TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kSetting, true));
  reg.WriteData(kStatus, value.type, value.data);
}
std::optional<Stored> StoredStatus() {
  platform::TRegistry reg(platform::KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  if (!reg.OpenKey(kSetting, false) || !reg.ValueExists(kStatus)) return std::nullopt;
  return Stored{reg.GetDataType(kStatus), reg.ReadBinaryData(kStatus)};
}
int Status() { return TdmRegistryCtl().ReadInteger(HKEY_LOCAL_MACHINE, kSetting, kStatus); }
void SetStatus(int value) { Store({RegDataType::Integer, Integer(value)}); }

class StopToolForm : public testing::Test {
 protected:
  void ExpectWaiting() const {
    EXPECT_EQ(form.Label1->text(), kEnding);
    EXPECT_EQ(form.Timer1->Interval(), 1000);
    EXPECT_EQ(form.Timer2->Interval(), 0);
  }
  void ExpectEnded() const {
    EXPECT_EQ(form.Label1->text(), kEnded);
    EXPECT_EQ(form.Timer1->Interval(), 0);
    EXPECT_EQ(form.Timer2->Interval(), 1000);
  }

  TempRoot root;  // first: the form's registry reads the root's hive
  TForm1 form;
};

TEST_F(StopToolForm, IsBuiltAsDesignedBeforeItsCreationHandlerRuns) {
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Holmivarを終了"));
  EXPECT_EQ(form.size(), QSize(452, 98));
  EXPECT_EQ(form.Label1->text(), QStringLiteral("Label1"));
  EXPECT_EQ(form.Label1->alignment(), Qt::AlignCenter);
  EXPECT_EQ(form.Label1->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
  EXPECT_EQ(form.Label1->font().pixelSize(), 16);
  EXPECT_EQ(form.font().pixelSize(), 12);
  EXPECT_TRUE(form.Timer1->Enabled());
  EXPECT_TRUE(form.Timer2->Enabled());
  EXPECT_EQ(form.registry->parent(), &form);
  EXPECT_FALSE(StoredStatus().has_value());
}

// What FormCreate finds decides all: only a 2 is left alone and ends the tool at once.
struct CreateCase {
  const char* name;
  std::optional<Stored> before;  // nothing: no monitor has ever run, not even the key exists
  bool ended;
};
void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.name; }

class StopToolCreate : public StopToolForm, public testing::WithParamInterface<CreateCase> {};

TEST_P(StopToolCreate, WritesTheRequestUnlessTheMonitorHasEnded) {
  const CreateCase& c = GetParam();
  if (c.before) Store(*c.before);
  form.FormCreate();
  if (c.ended) {
    ExpectEnded();
    EXPECT_EQ(StoredStatus(), c.before);
  } else {
    ExpectWaiting();
    EXPECT_EQ(StoredStatus(), (Stored{RegDataType::Integer, Integer(1)}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    StopToolForm, StopToolCreate,
    testing::Values(CreateCase{"NoKey", std::nullopt, false},
                    CreateCase{"MonitorRunning", Stored{RegDataType::Integer, Integer(0)}, false},
                    CreateCase{"EarlierRequest", Stored{RegDataType::Integer, Integer(1)}, false},
                    CreateCase{"MonitorEnded", Stored{RegDataType::Integer, Integer(2)}, true},
                    CreateCase{"OtherNumber", Stored{RegDataType::Integer, Integer(-7)}, false},
                    CreateCase{"String", Stored{RegDataType::String, Bytes{'2', 0}}, false}),
    [](const testing::TestParamInfo<CreateCase>& c) { return std::string(c.param.name); });

TEST_F(StopToolForm, CreationCentresTheDesignedWindowOnTheScreen) {
  form.FormCreate();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(form.pos(), QPoint(screen.width() / 2 - 460 / 2, screen.height() / 2 - 132 / 2));
}

TEST_F(StopToolForm, APollBeforeTheAnswerWaitsOnWithoutWritingAgain) {
  SetStatus(0);
  form.FormCreate();
  SetStatus(0);  // as if a monitor started meanwhile: the tool does not ask again
  for (int poll = 0; poll < 3; ++poll) {
    form.Timer1Timer();
    ExpectWaiting();
  }
  EXPECT_EQ(Status(), 0);
}

TEST_F(StopToolForm, ThePollThatReadsTheAnswerShowsItAndTheCloseFollows) {
  SetStatus(0);
  form.FormCreate();
  SetStatus(2);
  form.Timer1Timer();
  ExpectEnded();
  form.show();
  form.Timer2Timer();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(Status(), 2);
}

// The monitor's answer, written between the tool's first read and its request, is kept: the
// look and the write are one transaction, so this tool sees the 2 instead of waiting for ever.
TEST_F(StopToolForm, AnAnswerWrittenBetweenTheReadAndTheRequestIsNotOverwritten) {
  SetStatus(0);
  HeldHiveWrite monitor(platform::MachineHivePath(), kSetting, kStatus, 2);
  monitor.CommitAfter(300ms);  // while FormCreate, having read 0, waits to write
  form.FormCreate();
  EXPECT_EQ(Status(), 2);
  ExpectEnded();
}

TEST_F(StopToolForm, APollThatTheRegistryRejectsRaisesAndLeavesThePollStopped) {
  SetStatus(0);
  form.FormCreate();
  Store({RegDataType::Integer, Bytes(8, 2)});  // a REG_DWORD of 8 bytes
  EXPECT_THROW(form.Timer1Timer(), platform::ERegistryException);
  EXPECT_EQ(form.Label1->text(), kEnding);
  EXPECT_EQ(form.Timer1->Interval(), 0);
  EXPECT_EQ(form.Timer2->Interval(), 0);
}

TEST_F(StopToolForm, ItsOwnTimersPollEverySecondAndCloseASecondAfterTheAnswer) {
  SetStatus(0);
  form.FormCreate();
  form.show();
  ServiceEventsUntil([] { return false; }, 1500ms);  // a poll has passed
  EXPECT_EQ(form.Label1->text(), kEnding);
  SetStatus(2);
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(ServiceEventsUntil([&] { return form.Label1->text() == kEnded; }, 3s));
  ASSERT_TRUE(ServiceEventsUntil([&] { return !form.isVisible(); }, 3s));
  const auto took = std::chrono::steady_clock::now() - answered;
  EXPECT_GE(took, 900ms);  // the close waits a second after the answer was shown
}

// The start-up routine as the program runs it, in this process.
class StopToolStartUp : public testing::Test {
 protected:
  TempRoot root;
  MessageBoxRecorder boxes;
};

TEST_F(StopToolStartUp, WithTheMonitorEndedTheWindowShowsItAndTheProgramEndsBySelf) {
  SetStatus(2);
  QString title;
  QString caption;
  bool shown = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (Form1 == nullptr || !Form1->isVisible()) return;
    shown = true;
    title = QCoreApplication::applicationName();
    caption = Form1->windowTitle();
  });
  look.start(10);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunStopTool(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(shown);
  EXPECT_EQ(title, QStringLiteral("Vantorelを終了する"));
  EXPECT_EQ(caption, QStringLiteral("Holmivarを終了"));
  EXPECT_EQ(Form1, nullptr);
  EXPECT_TRUE(boxes.calls().empty());
}

// A first read that the registry rejects is shown as any handler's error; the rest of the
// creation handler is skipped, and the window stays until the user closes it.
TEST_F(StopToolStartUp, AFirstReadTheRegistryRejectsIsShownAndNothingIsWritten) {
  const Stored rejected{RegDataType::Integer, Bytes(8, 0)};  // a REG_DWORD of 8 bytes
  Store(rejected);

  QString label;
  int poll = -1;
  int close = -1;
  QTimer::singleShot(1500ms, [&] {  // later than a first poll or close would have come
    label = Form1->Label1->text();
    poll = Form1->Timer1->Interval();
    close = Form1->Timer2->Interval();
    Form1->close();  // as the user does
  });
  EXPECT_EQ(RunStopTool(), 0);
  const auto calls = boxes.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Invalid data type for 'VantorelStatus'");
  EXPECT_EQ(calls[0].caption, "Vantorelを終了する");
  EXPECT_EQ(calls[0].flags, platform::MbIconStop);
  EXPECT_EQ(label, kEnding);
  EXPECT_EQ(poll, 0);
  EXPECT_EQ(close, 0);
  EXPECT_EQ(StoredStatus(), rejected);
}

}  // namespace
