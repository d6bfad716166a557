/*
 * Expands a wide phrase in one left-to-right scan, giving the first numeric conversion to snprintf
 * and copying the rest through. Format picks the conversion apart by hand and passes just that
 * piece, narrowed to char, to FormatOne. The two public functions differ only in whether the
 * integer or the real argument is the live one, and nothing is kept between calls.
 */
#include "gui/WideFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vv {

namespace {

bool IsFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'0' || c == u'#'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsIntegerConversion(char16_t c) { return c == u'd' || c == u'i' || c == u'u' || c == u'x' || c == u'X'; }
bool IsFloatConversion(char16_t c) {
  return c == u'f' || c == u'F' || c == u'e' || c == u'E' || c == u'g' || c == u'G';
}

// The number as one conversion formats it; `written` is the conversion as
// it stands ("%08.3f"), width and precision bounded so the text stays small.
std::string FormatOne(const std::string& written, char conversion, bool isInteger, long long integer, double real) {
  char out[512];
  if (IsIntegerConversion(conversion)) {
    // A real under an integer conversion is cut toward zero, 2.9 to 2; NaN, infinities and
    // magnitudes from 2^31 up give 0.
    const long long value = isInteger ? integer : (std::isfinite(real) && std::fabs(real) < 2147483648.0 ? (long long)real : 0);
    // The argument travels as a long long, so "%05d" has to become "%05lld".
    const std::string withLength = written.substr(0, written.size() - 1) + "ll" + conversion;
    // Narrowing to 32 bits first makes -1 print as ffffffff under %x, not as sixteen digits.
    if (conversion == 'u' || conversion == 'x' || conversion == 'X')
      std::snprintf(out, sizeof out, withLength.c_str(), (unsigned long long)(unsigned int)value);
    else
      std::snprintf(out, sizeof out, withLength.c_str(), value);
  } else {
    std::snprintf(out, sizeof out, written.c_str(), isInteger ? double(integer) : real);
  }
  return out;
}

std::u16string Format(std::u16string_view format, bool isInteger, long long integer, double real) {
  constexpr size_t kLimit = kWideFormatUnits - 1;
  std::u16string out;
  bool used = false;
  size_t i = 0;
  while (i < format.size() && out.size() < kLimit) {
    const char16_t c = format[i];
    if (c != u'%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      out += u'%';
      i += 2;
      continue;
    }
    // Flags, a width and a precision of at most two digits each, then the
    // conversion.
    size_t j = i + 1;
    while (j < format.size() && IsFlag(format[j])) ++j;
    // A third digit stands where the conversion letter is expected, so "%123d" stays plain text.
    // The longest %f, a sign, 309 digits, the point and 99 decimals, is 410 characters and fits
    // FormatOne's buffer.
    size_t digits = 0;
    while (j < format.size() && IsDigit(format[j]) && digits < 2) ++j, ++digits;
    if (j < format.size() && format[j] == u'.') {
      ++j;
      digits = 0;
      while (j < format.size() && IsDigit(format[j]) && digits < 2) ++j, ++digits;
    }
    const char16_t conversion = j < format.size() ? format[j] : 0;
    // Only the "%" is copied and the scan resumes right after it. This also covers a "%" that ends
    // the text, where the conversion is 0.
    if (used || !(IsIntegerConversion(conversion) || IsFloatConversion(conversion))) {
      out += u'%';
      ++i;
      continue;
    }
    std::string written;
    for (size_t k = i; k <= j; ++k) written += char(format[k]);
    for (char n : FormatOne(written, char(conversion), isInteger, integer, real)) out += char16_t(n);
    used = true;
    i = j + 1;
  }
  // A formatted number is appended whole and may overshoot the limit the loop tests.
  if (out.size() > kLimit) out.resize(kLimit);
  return out;
}

}  // namespace

std::u16string FormatWideWithInteger(std::u16string_view format, int value) {
  return Format(format, true, value, 0.0);
}

std::u16string FormatWideWithFloat(std::u16string_view format, double value) {
  return Format(format, false, 0, value);
}

}  // namespace vv
