#pragma once

// One recorded float as an integer level of a fixed width over [min, max]:
// N = 2^width - 1 levels above 0. All arithmetic is single precision and
// rounds half to even, so that a recording decodes the same everywhere.

#include <cstdint>

namespace vv {

// The number of bits up to the highest set bit (0 for 0).
int BitLength(uint32_t n);
// A float rounded to the nearest integer, ties to even; for values that are
// known to fit an int32.
int32_t RoundHalfEven(float x);
// The full width of a field over [min, max] in steps of `step`.
int FieldWidth(float min, float max, float step);

struct Quantiser {
  uint32_t value = 0;
  uint8_t width = 1;
  float min = 0.0f;
  float max = 1.0f;

  void Init(int bits, float low, float high) {
    width = uint8_t(bits);
    min = low;
    max = high;
    value = 0;
  }
  uint32_t Levels() const { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }
  // Values outside the range (and infinities) clamp to level 0 or N; NaN, a
  // car blown apart, is level 0.
  void Quantise(float v);
  float Dequantise() const;
};

}  // namespace vv
