#pragma once

namespace platform {

// Maps the design's font names to the Japanese fonts of this system, once at start:
// "ＭＳ Ｐゴシック" to IPAPGothic (proportional) and "ＭＳ ゴシック" to IPAGothic (fixed
// pitch, so the fixed-width memo lines still line up).
void SubstituteDesignFonts();

}  // namespace platform
