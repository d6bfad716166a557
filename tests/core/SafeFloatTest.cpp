#include "core/SafeFloat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vv {
namespace {

// Every float converts to a value in range: truncated toward zero within,
// the nearer end outside, the low end for NaN.
TEST(SafeFloat, EveryFloatGivesAnIntInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float x;
    int32_t low, high, want;
  } cases[] = {
      {2.9f, 0, 10, 2},      {-0.5f, -3, 3, 0},          {-2.9f, -3, 3, -2},       {10.0f, 0, 10, 10},
      {11.5f, 0, 10, 10},    {-1.0f, 0, 10, 0},          {nan, 0, 10, 0},          {-nan, 5, 9, 5},
      {inf, 0, 255, 255},    {-inf, 0, 255, 0},          {3e9f, INT32_MIN, INT32_MAX, INT32_MAX},
      {-3e9f, INT32_MIN, INT32_MAX, INT32_MIN},           {2147483520.0f, 0, INT32_MAX, 2147483520},
  };
  for (const auto& c : cases) EXPECT_EQ(ClampToInt(c.x, c.low, c.high), c.want) << c.x << " in " << c.low << ".." << c.high;
  EXPECT_EQ(FloatToIndex(nan, 4), 0);
  EXPECT_EQ(FloatToIndex(3.99f, 4), 3);
  EXPECT_EQ(FloatToIndex(1e20f, 4), 3);
  EXPECT_EQ(FloatToIndex(0.5f, 1), 0);
}

}  // namespace
}  // namespace vv
