#pragma once

// A direction as two k-bit components of its octahedral form and three sign
// bits: a = |x|, b = |y| scaled so that |x| + |y| + |z| = M - 1 (M = 2^k - 1);
// the third follows. The decoder folds pairs with a + b >= M back, so such a
// pair never leaves the encoder.

#include <cstdint>

#include "core/Vector3.h"

namespace vv::DirectionQuantiser {

struct Code {
  uint32_t a = 0, b = 0, signs = 0;  // signs: bit 0 x, bit 1 y, bit 2 z negative
};

// A zero or non-finite vector gives a = b = 0, decoded as +z.
Code Encode(const Vector3& direction, int bits);
// Unit length for every code.
Vector3 Decode(const Code& code, int bits);

}  // namespace vv::DirectionQuantiser
