#include "reports/Version.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "platform/gui/ApplicationIcon.h"
#include "platform/os/CoreApplication.h"
#include "platform/os/VersionRecord.h"
#include "shared/DesignFont.h"

const char* const contactAddress = VANTOREL_CONTACT_ADDRESS;

TAboutBox* AboutBox = nullptr;

namespace {

// The link's colours before and after a click.
constexpr QColor kLinkColour(0, 0, 255);
constexpr QColor kVisitedColour(128, 0, 128);

void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

// A label sized to its text, as the box's labels are but the comment.
QLabel* AddLabel(QWidget* parent, const QString& text, QPoint place, const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->move(place);
  label->adjustSize();
  return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("バージョン情報"));
  setFont(DesignFont());
  setFixedSize(329, 251);

  Panel1 = new QFrame(this);
  Panel1->setGeometry(8, 8, 313, 193);
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);  // a lowered outer and a raised inner bevel

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setGeometry(8, 8, 32, 32);
  ProgramIcon->setScaledContents(true);
  ProgramIcon->setPixmap(platform::ApplicationIcon().pixmap(32, 32));

  QFont title = DesignFont(21);
  title.setBold(true);
  ProductName = AddLabel(Panel1, QStringLiteral("Vantorel"), {48, 16}, title);
  Label3 = AddLabel(Panel1, QStringLiteral("Version"), {184, 24}, DesignFont(13));
  Version = AddLabel(Panel1, QStringLiteral("1.0.0"), {232, 24}, DesignFont(13));

  Comments = new QLabel(QStringLiteral("印刷スプールの状態を監視して印刷枚数を取り出し集計します。"), Panel1);
  Comments->setFont(DesignFont(15));
  Comments->setGeometry(8, 56, 297, 41);
  Comments->setWordWrap(true);
  Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Label2 = AddLabel(Panel1, QStringLiteral("御問い合わせ"), {8, 120}, DesignFont(15));

  QFont link = DesignFont(15);
  link.setUnderline(true);
  Label1 = AddLabel(Panel1, QString::fromUtf8(contactAddress), {8, 136}, link);
  SetTextColour(Label1, kLinkColour);
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->installEventFilter(this);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setGeometry(127, 215, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  setTabOrder(Panel1, OKButton);
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  // A click: the left button let go over the label that it was pressed on.
  if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && Label1->rect().contains(mouse->position().toPoint())) {
      Label1Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutBox::FormShow() {
  Version->setText(QString::fromStdString(GetFileVersionText()));
  Version->adjustSize();
}

std::string TAboutBox::GetFileVersionText() {
  const std::optional<platform::VersionRecord> record = platform::OwnVersionRecord();
  return record ? platform::VersionText(record->fileVersion) : "(未定義)";
}

void TAboutBox::Label1Click() {
  // Visited for the rest of the run: nothing sets it back.
  SetTextColour(Label1, kVisitedColour);
  // Once, so that the label shows purple before the browser starts.
  platform::ProcessMessages();
  // A failure to open it is not reported; the box stays open.
  QDesktopServices::openUrl(QUrl(QString::fromUtf8(contactAddress)));
}
