#pragma once

// printf-style formatting of UTF-16 text: the conversions of the wide
// printf family, where %s takes a wide (char16_t) string and %S a narrow
// one; %c takes a wide character. Flags, width, precision and the length
// modifiers h, l, ll work as in printf.

#include <cstdarg>
#include <cstddef>

namespace vv {

// Writes at most capacity - 1 units and always a terminator (when the
// capacity is not 0). Returns the units written before the terminator.
size_t FormatWideV(char16_t* out, size_t capacity, const char16_t* format, va_list args);
size_t FormatWide(char16_t* out, size_t capacity, const char16_t* format, ...);

}  // namespace vv
