#include "platform/text/CodePage.h"

#include <iconv.h>
#include <locale.h>

#include <cwchar>

namespace platform {
namespace {

// The length of the UTF-8 sequence at text[at] and its code point; 0 when the bytes there
// are not one.
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// East Asian Wide or Fullwidth, as the C library's Unicode tables know it.
bool IsWide(char32_t code) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (unicode == nullptr) return false;
  const locale_t previous = uselocale(unicode);
  const bool wide = wcwidth(static_cast<wchar_t>(code)) == 2;
  uselocale(previous);
  return wide;
}

// Converts one character at a time, so that one the code page lacks costs only itself.
class Cp932 {
 public:
  Cp932() : cd_(iconv_open("CP932", "UTF-8")) {}
  ~Cp932() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Cp932(const Cp932&) = delete;
  Cp932& operator=(const Cp932&) = delete;

  // The character's length in the code page; 0 when the code page has no such character.
  size_t Length(std::string_view character) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return 0;
    char out[8];
    char* in = const_cast<char*>(character.data());
    size_t inLeft = character.size();
    char* to = out;
    size_t outLeft = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1)) return 0;
    return sizeof out - outLeft;
  }

 private:
  iconv_t cd_;
};

}  // namespace

size_t CodePageWidth(std::string_view text) {
  Cp932 codePage;
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = DecodeUtf8(text, at, code);
    if (length == 0) {
      ++width;
      ++at;
      continue;
    }
    const size_t bytes = codePage.Length(text.substr(at, length));
    width += bytes != 0 ? bytes : (IsWide(code) ? 2 : 1);
    at += length;
  }
  return width;
}

std::string PadRight(std::string_view text, size_t width) {
  std::string padded(text);
  const size_t used = CodePageWidth(text);
  if (used < width) padded.append(width - used, ' ');
  return padded;
}

}  // namespace platform
