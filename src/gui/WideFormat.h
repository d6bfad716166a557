#pragma once

// The menus' phrase formatting: a wide text used as a format with one
// number. Only the first numeric conversion (%d %i %u %x %X, %f %e %g with
// flags, width and precision) takes the number; "%%" is "%", and every
// other "%" stays as it is, so a phrase can never read an argument it was
// not given. The result holds at most kWideFormatUnits - 1 units, as the
// scripts' 1,024-unit buffer does with its terminating zero.

#include <cstddef>
#include <string>
#include <string_view>

namespace vv {

inline constexpr size_t kWideFormatUnits = 1024;

std::u16string FormatWideWithInteger(std::u16string_view format, int value);
std::u16string FormatWideWithFloat(std::u16string_view format, double value);

}  // namespace vv
