/*
 * Formats printf-style text into a bounded UTF-16 buffer. FormatWideV copies plain characters
 * through a Writer and parses each conversion into a narrow spec. Numbers go through snprintf into
 * a local buffer and are then widened, while strings and characters go through PutString, which
 * does its own padding. Arguments are pulled from the va_list in format order, so the conversion
 * letters and length prefixes must match what the caller passed.
 */
#include "core/WideFormat.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace vv {
namespace {

struct Writer {
  char16_t* out;
  size_t capacity;
  size_t used = 0;
  void Put(char16_t c) {
    // One unit is held back for the terminator, and whatever does not fit is dropped silently, so
    // the returned length is what was stored, not what the full text needed.
    if (used + 1 < capacity) out[used++] = c;
  }
};

bool IsFlag(char16_t c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// A string argument padded to the width and cut to the precision.
template <typename Unit>
void PutString(Writer& w, const Unit* s, bool left, int width, int precision) {
  if (!s) {
    static const Unit kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    s = kNull;
  }
  size_t n = 0;
  while (s[n] && (precision < 0 || n < size_t(precision))) ++n;
  const size_t pad = width > 0 && size_t(width) > n ? size_t(width) - n : 0;
  if (!left)
    for (size_t i = 0; i < pad; ++i) w.Put(' ');
  // Going through the unsigned type stops sign extension: a char of 0xE9 becomes 0x00E9 rather
  // than 0xFFE9.
  for (size_t i = 0; i < n; ++i) w.Put(char16_t(static_cast<std::make_unsigned_t<Unit>>(s[i])));
  if (left)
    for (size_t i = 0; i < pad; ++i) w.Put(' ');
}

}  // namespace

size_t FormatWideV(char16_t* out, size_t capacity, const char16_t* format, va_list args) {
  Writer w{out, capacity};
  // Without room for even a terminator, out is never touched, so it may be null here.
  if (capacity == 0) return 0;
  for (const char16_t* p = format; p && *p; ++p) {
    if (*p != '%') {
      w.Put(*p);
      continue;
    }
    // Collect the conversion as a narrow printf conversion.
    std::string spec = "%";
    ++p;
    bool left = false;
    while (IsFlag(*p)) {
      if (*p == '-') left = true;
      spec += char(*p++);
    }
    int width = -1, precision = -1;
    if (*p == '*') {
      width = va_arg(args, int);
      // A negative width argument means left alignment: -5 becomes "%-5" in the spec, with left
      // set for PutString as well.
      if (width < 0) {
        left = true;
        width = -width;
        spec += '-';
      }
      spec += std::to_string(width);
      ++p;
    } else {
      for (; *p >= '0' && *p <= '9'; ++p) {
        width = (width < 0 ? 0 : width) * 10 + (*p - '0');
        // Clamping at every digit keeps the multiplication from overflowing and a padded number
        // within the 4200-byte buffer.
        if (width > 4096) width = 4096;
      }
      if (width >= 0) spec += std::to_string(width);
    }
    if (*p == '.') {
      ++p;
      // A dot with no digits means precision 0, so "%.s" prints nothing; a negative precision from
      // an argument counts as none given.
      precision = 0;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        for (; *p >= '0' && *p <= '9'; ++p) {
          precision = precision * 10 + (*p - '0');
          if (precision > 4096) precision = 4096;
        }
      }
      if (precision >= 0) spec += "." + std::to_string(precision);
    }
    int longs = 0;
    bool shortArg = false;
    while (*p == 'l' || *p == 'h') {
      if (*p == 'l') ++longs;
      else shortArg = true;
      ++p;
    }
    char buffer[4200];
    buffer[0] = 0;
    const char16_t c = *p;
    switch (c) {
      case 'd':
      case 'i':
        // The length prefix is counted rather than copied, then rebuilt here so that the spec
        // agrees with the type va_arg reads.
        spec += longs >= 2 ? "lld" : longs == 1 ? "ld" : "d";
        if (longs >= 2) std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, long long));
        else if (longs == 1) std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, long));
        else std::snprintf(buffer, sizeof buffer, spec.c_str(), shortArg ? short(va_arg(args, int)) : va_arg(args, int));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        spec += longs >= 2 ? "ll" : longs == 1 ? "l" : "";
        spec += char(c);
        if (longs >= 2) std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, unsigned long long));
        else if (longs == 1) std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, unsigned long));
        else std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, unsigned));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        spec += char(c);
        std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, double));
        break;
      case 'p':
        std::snprintf(buffer, sizeof buffer, "%p", va_arg(args, void*));
        break;
      case 'c': {
        const char16_t ch[2] = {char16_t(va_arg(args, int)), 0};
        // Here and in the cases below, continue moves on to the next format character, skipping
        // the copy from buffer after the switch.
        PutString(w, ch, left, width, -1);
        continue;
      }
      case 's':
        // The letter alone picks the unit type: %s takes UTF-16 and %S takes narrow text, whatever
        // l or h came before.
        PutString(w, va_arg(args, const char16_t*), left, width, precision);
        continue;
      case 'S':
        PutString(w, va_arg(args, const char*), left, width, precision);
        continue;
      case '%':
        w.Put('%');
        continue;
      case 0:
        // Stepping back lets the loop's own ++p land on the terminator again instead of running
        // past it.
        --p;   // a lone '%' at the end
        continue;
      default:
        // An unknown letter is written by itself, without its flags or width, and takes no
        // argument of its own.
        w.Put(c);
        continue;
    }
    for (const char* q = buffer; *q; ++q) w.Put(char16_t(static_cast<unsigned char>(*q)));
  }
  out[w.used] = 0;
  return w.used;
}

size_t FormatWide(char16_t* out, size_t capacity, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t n = FormatWideV(out, capacity, format, args);
  va_end(args);
  return n;
}

}  // namespace vv
