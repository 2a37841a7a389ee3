/*
 * Opens a folder chooser through Qt's file dialog. When a test has installed a responder, the
 * responder gets the prompt and start folder instead. The start folder is chosen first, so both
 * paths see the same value.
 */
#include "platform/gui/FolderBrowser.h"

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>

#include "platform/os/Folders.h"

namespace platform {
namespace {

// A function-local static exists before its first use from any file. An empty std::function means
// no responder is installed.
FolderBrowserResponder& Responder() {
  static FolderBrowserResponder responder;
  return responder;
}

}  // namespace

void SetFolderBrowserResponder(FolderBrowserResponder responder) { Responder() = std::move(responder); }

std::optional<std::string> BrowseForFolder(const std::string& prompt, const std::string& initialFolder) {
  FolderBrowserCall call{prompt, initialFolder};
  if (!IsFolder(initialFolder)) {
    call.startFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
  }
  if (Responder()) return Responder()(call);
  const QString chosen =
      QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString::fromStdString(call.prompt),
                                        QString::fromStdString(call.startFolder), QFileDialog::ShowDirsOnly);
  // The dialog returns an empty string when cancelled, which is reported as no folder.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace platform
