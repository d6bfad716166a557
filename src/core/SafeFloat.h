#pragma once

// Float-to-integer conversions of values that may come from a data file or
// be worked out from one. A plain cast of NaN, an infinity or a value out of
// the integer's range is undefined behaviour, and std::clamp passes NaN
// through; these give a value in range for every float.

#include <cstdint>

namespace vv {

// x truncated toward zero and clamped to [low, high] (low <= high); NaN
// gives `low`.
inline int32_t ClampToInt(float x, int32_t low, int32_t high) {
  if (!(x >= float(low))) return low;
  if (x >= float(high)) return high;
  return int32_t(x);
}

// The entry of a table of `count` entries (count >= 1) that x picks,
// truncated; NaN picks the first.
inline int FloatToIndex(float x, int count) { return ClampToInt(x, 0, count - 1); }

}  // namespace vv
