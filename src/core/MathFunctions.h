#pragma once

#include <cstdint>

namespace vv {

// Puts the floating-point unit into single precision, round to nearest,
// all exceptions masked, and returns the control word it found. The first
// call remembers that word for RestoreFpuControlWord. On x86-64 float
// arithmetic runs in SSE registers, which are single precision already, so
// this sets rounding and masks in MXCSR; elsewhere it does nothing.
uint32_t SetFpuSinglePrecision();
// Loads the word remembered by the first SetFpuSinglePrecision (shutdown).
void RestoreFpuControlWord();

// base^exponent by repeated squaring in integer arithmetic; a negative
// exponent gives 1 / base^-exponent by integer division (0 for a zero base,
// which has no inverse).
int32_t IntPow(int32_t base, int32_t exponent);

float CeilF(float x);

}  // namespace vv
