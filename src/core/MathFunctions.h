#pragma once

#include <cmath>
#include <cstdint>

namespace vv {

// Puts the floating-point unit into single precision, round to nearest,
// all exceptions masked, and returns the control word it found. The first
// call remembers that word for RestoreFpuControlWord. On x86-64 float
// arithmetic runs in SSE registers, which are single precision already, so
// this sets rounding and masks in MXCSR; elsewhere it does nothing.
uint32_t SetFpuSinglePrecision();
// Loads the control bits of the word remembered by the first
// SetFpuSinglePrecision (shutdown); the exception flags stay as they are.
void RestoreFpuControlWord();

// base^exponent by repeated squaring in integer arithmetic; a negative
// exponent gives 1 / base^-exponent by integer division (0 for a zero base,
// which has no inverse).
int32_t IntPow(int32_t base, int32_t exponent);

float CeilF(float x);

// fmod(fmod(d, lap) + lap, lap) for a lap length above zero, bit for bit: a
// distance along a lap wrapped into [0, lap]. Within a lap either way the
// inner remainder is d itself and the outer one a subtraction that rounds
// nothing, so the common case makes no call into the maths library.
inline float WrapAlongLap(float d, float lap) {
  if (std::fabs(d) < lap) {
    const float x = d + lap;  // at least 0
    if (x < lap) return x;
    if (x < 2.0f * lap) return x - lap;  // exact: x lies within [lap, 2 lap)
  }
  return std::fmod(std::fmod(d, lap) + lap, lap);
}

}  // namespace vv
