#pragma once

#include <cstdint>
#include <string>

namespace vv {

// Appends one code point as UTF-8. Surrogate code points get their 3-byte
// form, so that a lone UTF-16 surrogate survives a trip through UTF-8.
inline void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Appends UTF-8 text (up to its NUL) as UTF-16 units. A malformed or
// overlong sequence gives one U+FFFD for its first byte and reading goes on
// with the next byte.
inline void AppendUtf16FromUtf8(std::u16string& out, const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t cp = *p;
    int extra = cp < 0x80 ? 0 : (cp & 0xE0) == 0xC0 ? 1 : (cp & 0xF0) == 0xE0 ? 2 : (cp & 0xF8) == 0xF0 ? 3 : -1;
    if (extra > 0) {
      cp &= 0x3Fu >> extra;
      for (int i = 1; i <= extra && extra > 0; ++i) {
        if ((p[i] & 0xC0) != 0x80) extra = -1;  // also stops at the NUL
        else cp = cp << 6 | (p[i] & 0x3F);
      }
      static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
      if (extra > 0 && (cp < kLeast[extra] || cp > 0x10FFFF)) extra = -1;
    }
    if (extra < 0) {
      out += u'\uFFFD';
      ++p;
      continue;
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    p += 1 + extra;
  }
}

}  // namespace vv
