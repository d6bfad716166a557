#pragma once

// The legacy records' integer fields: an n-bit value v over lo..hi is
// v / (2^n - 1) x (hi - lo) + lo, in single precision.

#include <cstdint>

namespace vv {

inline float LegacyScale(uint32_t v, int bits, float lo, float hi) {
  return float(v) / float((1u << bits) - 1u) * (hi - lo) + lo;
}

}  // namespace vv
