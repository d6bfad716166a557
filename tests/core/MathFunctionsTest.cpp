#include "core/MathFunctions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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

// The library's two remainders, bit for bit, for distances within a lap and
// far beyond it, at the lap's ends and one step either side of them.
TEST(MathFunctions, WrapAlongLapIsTheLibraryRemainder) {
  std::mt19937 rng(7);
  const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  for (const float lap : {1.0f, 1234.567f, 0.3f, 3e-40f, 5e37f, INFINITY}) {
    std::vector<float> ds = {0.0f, -0.0f, lap, -lap, 2.0f * lap, -2.0f * lap, NAN, INFINITY, -INFINITY};
    for (const float edge : {lap, -lap, 0.0f, lap * 0.5f})
      for (const float to : {INFINITY, -INFINITY}) ds.push_back(std::nextafter(edge, to));
    for (int i = 0; i < 20000; ++i)
      ds.push_back(std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng) * (std::isinf(lap) ? 1e30f : lap));
    for (const float d : ds) {
      const float want = std::fmod(std::fmod(d, lap) + lap, lap);
      ASSERT_EQ(bits(WrapAlongLap(d, lap)), bits(want)) << d << " in a lap of " << lap;
    }
  }
}

#if defined(__SSE__)
// The exception flags (the low six bits) are sticky: other cases of the
// program raise them, so a repeated run finds them set or not. The restore
// brings back the control bits and leaves the flags as they are now.
TEST(MathFunctions, FpuControlWordIsSetAndRestored) {
  constexpr uint32_t kFlags = 0x3Fu, kOverflowFlag = 0x8u;
  uint32_t original = _mm_getcsr();
  // Round towards zero (exceptions stay masked so nothing traps meanwhile),
  // no flag raised yet.
  _mm_setcsr((original | 0x6000u) & ~kFlags);
  uint32_t altered = _mm_getcsr();
  EXPECT_EQ(SetFpuSinglePrecision(), altered);
  EXPECT_EQ(_mm_getcsr() & 0x7F80u, 0x1F80u);  // to nearest, all masked
  _mm_setcsr(_mm_getcsr() | kOverflowFlag);   // something overflowed meanwhile
  RestoreFpuControlWord();  // back to the first word found
  EXPECT_EQ(_mm_getcsr() & ~kFlags, altered & ~kFlags);
  EXPECT_EQ(_mm_getcsr() & kFlags, kOverflowFlag);
  _mm_setcsr(original);
}
#endif

}  // namespace
}  // namespace vv
