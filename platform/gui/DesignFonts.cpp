/*
 * Registers Qt font substitutions, so a widget asking for a design font family gets an installed
 * family instead.
 */
#include "platform/gui/DesignFonts.h"

#include <QFont>
#include <QString>

namespace platform {

void SubstituteDesignFonts() {
  QFont::insertSubstitution(QString::fromUtf8("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
  QFont::insertSubstitution(QString::fromUtf8("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
}

}  // namespace platform
