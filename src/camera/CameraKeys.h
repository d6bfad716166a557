#pragma once

// How components read their keys: every key index is clamped to the keys
// there are, and a component without keys gives a zero value, so neither a
// forced key past the end nor an empty frame array reads outside an array.

#include <cstddef>
#include <cstdint>

namespace vv {

// k limited to 0 .. n - 1 (0 when n is 0).
inline int32_t ClampKey(int32_t k, size_t n) {
  if (k < 0 || n == 0) return 0;
  return size_t(k) >= n ? int32_t(n - 1) : k;
}

// The Catmull-Rom value between key k and k + 1 at fraction t, the end
// keys' missing neighbours mirrored; the key itself at the last key; T{}
// without keys.
template <class T, class Keys, class Value>
T InterpolateKeys(const Keys& keys, int32_t k, float t, Value value) {
  const size_t n = keys.size();
  if (n == 0) return T{};
  k = ClampKey(k, n);
  const T p1 = value(keys[size_t(k)]);
  if (size_t(k) + 1 >= n) return p1;
  const T p2 = value(keys[size_t(k) + 1]);
  const T p0 = k > 0 ? value(keys[size_t(k) - 1]) : p1 * 2.0f - p2;
  const T p3 = size_t(k) + 2 < n ? value(keys[size_t(k) + 2]) : p2 * 2.0f - p1;
  return p1 + (p2 * 0.5f - p0 * 0.5f) * t + (p0 - p1 * 2.5f + p2 * 2.0f - p3 * 0.5f) * (t * t) +
         (p0 * -0.5f + p1 * 1.5f - p2 * 1.5f + p3 * 0.5f) * (t * t * t);
}

template <class T, class Keys>
T InterpolateKeys(const Keys& keys, int32_t k, float t) {
  return InterpolateKeys<T>(keys, k, t, [](const T& key) { return key; });
}

}  // namespace vv
