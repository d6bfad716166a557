#include "core/MathFunctions.h"

#include <gtest/gtest.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vv {
namespace {

TEST(MathFunctions, IntPow) {
  struct Case {
    int32_t base, exponent, result;
  };
  const Case cases[] = {
      {2, 10, 1024}, {3, 0, 1},   {0, 0, 1},   {-2, 3, -8}, {7, 1, 7},
      {2, -1, 0},    {-1, -3, -1}, {1, -5, 1}, {0, -2, 0},  {10, 9, 1000000000},
  };
  for (const Case& c : cases) EXPECT_EQ(IntPow(c.base, c.exponent), c.result) << c.base << "^" << c.exponent;
}

TEST(MathFunctions, CeilF) {
  EXPECT_EQ(CeilF(1.25f), 2.0f);
  EXPECT_EQ(CeilF(-1.25f), -1.0f);
  EXPECT_EQ(CeilF(3.0f), 3.0f);
}

#if defined(__SSE__)
TEST(MathFunctions, FpuControlWordIsSetAndRestored) {
  uint32_t original = _mm_getcsr();
  // Round towards zero (exceptions stay masked so nothing traps meanwhile).
  _mm_setcsr(original | 0x6000u);
  uint32_t altered = _mm_getcsr();
  EXPECT_EQ(SetFpuSinglePrecision(), altered);
  EXPECT_EQ(_mm_getcsr() & 0x7F80u, 0x1F80u);  // to nearest, all masked
  RestoreFpuControlWord();  // back to the first word found
  EXPECT_EQ(_mm_getcsr(), altered);
  _mm_setcsr(original);
}
#endif

}  // namespace
}  // namespace vv
