// Writes the programs' icon as the PNG files that the install puts into the icon theme:
// RenderIcon FOLDER SIZE... makes FOLDER/<SIZE>x<SIZE>/apps/vantorel.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "platform/gui/ApplicationIcon.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");  // a build has no display
  QGuiApplication application(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: RenderIcon FOLDER SIZE...\n");
    return 2;
  }
  const QIcon icon = platform::ApplicationIcon();
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    if (!QDir().mkpath(folder) || !icon.pixmap(size, size).save(folder + "/vantorel.png")) {
      std::fprintf(stderr, "RenderIcon: cannot write %s/vantorel.png\n", folder.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
