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

// Arctangent in float arithmetic alone, within two units in the last place
// of the library's: the argument is brought to |x| <= tan(pi/8) by the
// octant it lies in, and an odd polynomial does the rest. It makes no call
// into the maths library, so a simulation that steps with it gives the same
// bits on every machine and build (the compile keeps a*b+c unfused).
inline float PolyAtan(float x) {
  const float a = std::fabs(x);
  float base = 0.0f, r = a;
  if (a > 2.414213562f) {  // tan(3 pi/8)
    base = 1.570796327f;
    r = -1.0f / a;
  } else if (a > 0.4142135624f) {  // tan(pi/8)
    base = 0.7853981634f;
    r = (a - 1.0f) / (a + 1.0f);
  }
  const float z = r * r;
  const float y = base + ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z -
                           3.33329491539e-1f) * z * r + r);
  return x < 0.0f ? -y : y;
}

// Sine for |x| <= 2 pi in float arithmetic alone, within about 1e-7 of the
// true value: the argument is folded into [-pi/2, pi/2], where an odd
// polynomial of degree 11 holds. Like PolyAtan, the same bits everywhere.
inline float PolySin(float x) {
  constexpr float kPi = 3.14159265358979f, kHalfPi = 1.57079632679490f;
  if (x > kHalfPi) x = x > kPi + kHalfPi ? x - 2.0f * kPi : kPi - x;
  else if (x < -kHalfPi) x = x < -kPi - kHalfPi ? x + 2.0f * kPi : -kPi - x;
  const float z = x * x;
  return x + x * z * (-1.666666664e-1f +
                      z * (8.333333e-3f + z * (-1.98412698e-4f + z * (2.7557319e-6f + z * -2.5052108e-8f))));
}

// Cosine for |x| <= 2 pi the same way, as the sine a quarter turn on.
inline float PolyCos(float x) { return PolySin(1.57079632679490f - std::fabs(x)); }

}  // namespace vv
