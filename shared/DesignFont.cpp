/*
 * Builds a design font of one family at a given pixel height.
 */
#include "shared/DesignFont.h"

#include <QString>

QFont DesignFont(int pixels, const char* family) {
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(pixels);
  return font;
}
