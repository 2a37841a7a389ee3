#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The bytes the UTF-8 text takes in code page 932, the code page whose widths the fixed-
// pitch texts were laid out in: each character's own length there (one for the half-width
// ones, two for the double-byte ones), two for a wide character that code page cannot hold
// and one for any other, and one for each byte that is not UTF-8.
size_t CodePageWidth(std::string_view text);

// The text with blanks on the right up to `width` code-page bytes ("%-*s"), never cut.
std::string PadRight(std::string_view text, size_t width);

}  // namespace platform
