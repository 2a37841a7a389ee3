#pragma once
#include <QFont>

// The windows' fonts, by the names they were designed with; each program's start-up routine
// maps the names to the fonts of this system (platform/DesignFonts.h).
inline constexpr const char* kDesignFont = "ＭＳ Ｐゴシック";       // proportional
inline constexpr const char* kDesignFixedFont = "ＭＳ ゴシック";  // fixed pitch

// One of the design fonts with a character height of `pixels`: 12 is the windows' own.
QFont DesignFont(int pixels = 12, const char* family = kDesignFont);
