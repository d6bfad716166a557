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


// The tyre model's arctangent, sine and cosine stand for the library's to
// within a few units in the last place over the whole line (the arctangent)
// and two turns either way (the others), keep their oddness and evenness
// exactly, and carry infinities and NaN as the library does.
TEST(MathFunctions, PolynomialTrigonometryFollowsTheLibrary) {
  for (int i = -400000; i <= 400000; ++i) {
    const float x = float(i) * 1e-4f, wide = x * x * x;  // out to 64,000
    for (const float v : {x, wide}) {
      const double want = std::atan(double(v));
      ASSERT_LE(std::fabs(PolyAtan(v) - want), 2.5e-7 * std::fabs(want)) << v;
      ASSERT_EQ(PolyAtan(-v), -PolyAtan(v)) << v;
    }
    const float turn = float(i) * 1.5707963e-5f;  // -2 pi..2 pi
    ASSERT_LE(std::fabs(PolySin(turn) - std::sin(double(turn))), 3e-7) << turn;
    ASSERT_LE(std::fabs(PolyCos(turn) - std::cos(double(turn))), 3e-7) << turn;
    ASSERT_EQ(PolySin(-turn), -PolySin(turn)) << turn;
    ASSERT_EQ(PolyCos(-turn), PolyCos(turn)) << turn;
  }
  EXPECT_FLOAT_EQ(PolyAtan(INFINITY), 1.5707963f);
  EXPECT_FLOAT_EQ(PolyAtan(-1e30f), -1.5707963f);
  EXPECT_TRUE(std::isnan(PolyAtan(NAN)));
  EXPECT_TRUE(std::isnan(PolySin(NAN)));
}

// Replays hold only while these give the same bits in every build: a
// compile that fused a multiply into an add, or a changed coefficient,
// shows here before it moves a race.
TEST(MathFunctions, PolynomialTrigonometryBitsArePinned) {
  const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  // Each of these three comes out one unit apart when a*b+c is fused.
  volatile float a = 203 * 0.00173f, b = 142 * 0.00173f, c = 37 * 0.00173f;  // not folded at compile time
  EXPECT_EQ(bits(PolyAtan(a)), 0x3eaceb8cu);
  EXPECT_EQ(bits(PolySin(b)), 0x3e790886u);
  EXPECT_EQ(bits(PolyCos(c)), 0x3f7f79c8u);
  EXPECT_EQ(bits(PolyAtan(1.7f)), 0x3f850052u);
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
