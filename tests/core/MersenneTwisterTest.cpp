#include "core/MersenneTwister.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vv {
namespace {

// std::mt19937 is the standard's own definition of MT19937: the reference.
TEST(MersenneTwister, UnseededFollowsTheReferenceSequenceFor5489) {
  MersenneTwister generator;
  EXPECT_FALSE(generator.IsSeeded());
  std::mt19937 reference;  // default seed 5489
  uint32_t first = generator.Next();
  EXPECT_EQ(first, 3499211612u);
  EXPECT_EQ(first, reference());
  EXPECT_TRUE(generator.IsSeeded());
  // Across several regenerations of the 624-word state.
  for (int i = 2; i <= 10000; ++i) {
    uint32_t word = generator.Next();
    ASSERT_EQ(word, reference()) << "draw " << i;
    if (i == 10000) {
      EXPECT_EQ(word, 4123659995u);  // the standard's check value
    }
  }
}

TEST(MersenneTwister, SeedRestartsTheReferenceSequence) {
  MersenneTwister generator;
  generator.Next();  // reseeding mid-sequence starts afresh
  for (uint32_t seed : {0u, 1u, 42u, 19650218u, 0xFFFFFFFFu}) {
    generator.Seed(seed);
    std::mt19937 reference(seed);
    for (int i = 0; i < 1300; ++i) ASSERT_EQ(generator.Next(), reference()) << "seed " << seed << " draw " << i;
  }
}

TEST(MersenneTwister, UniformAndSignedConversions) {
  struct Case {
    uint32_t word;
    float uniform;
    float signedValue;
  };
  const Case cases[] = {
      {0u, 0.0f, -1.0f},
      {0x80000000u, 0.5f, 0.0f},
      {0x40000000u, 0.25f, -0.5f},
      {0xFFFFFF7Fu, 1.0f - 0x1p-24f, 1.0f - 0x1p-23f},
      {0xFFFFFF80u, 1.0f, 1.0f},  // rounds up to 1
      {0xFFFFFFFFu, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MersenneTwister::ToUniform(c.word), c.uniform) << std::hex << c.word;
    EXPECT_EQ(MersenneTwister::ToSigned(c.word), c.signedValue) << std::hex << c.word;
  }
}

TEST(MersenneTwister, GaussianKeepsItsSecondValue) {
  MersenneTwister a, b;
  a.Seed(7);
  b.Seed(7);
  // Recompute the polar method by hand from b's words.
  float u, v, s;
  do {
    u = b.NextSigned();
    v = b.NextSigned();
    s = u * u + v * v;
  } while (s >= 1.0f);
  float f = std::sqrt(-2.0f * std::log(s) / s);
  EXPECT_FLOAT_EQ(a.Gaussian(10.0f, 2.0f), 10.0f + 2.0f * u * f);
  EXPECT_FLOAT_EQ(a.Gaussian(-1.0f, 0.5f), -1.0f + 0.5f * v * f);  // no draw taken
  EXPECT_EQ(a.Next(), b.Next());

  // And the values are standard normal.
  MersenneTwister g;
  double sum = 0, sum2 = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    double x = g.Gaussian(0.0f, 1.0f);
    sum += x;
    sum2 += x * x;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.01);
  EXPECT_NEAR(sum2 / n, 1.0, 0.02);
}

TEST(MersenneTwister, SeedingDropsAKeptGaussian) {
  // A race that ended with a normal value kept must not hand it to the next
  // race of the same seed: the same seed gives the same normal values.
  MersenneTwister fresh, used;
  fresh.Seed(11);
  used.Seed(3);
  used.Gaussian(0.0f, 1.0f);  // keeps the pass's second value
  used.Seed(11);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(used.Gaussian(5.0f, 2.0f), fresh.Gaussian(5.0f, 2.0f)) << i;
  EXPECT_EQ(used.Next(), fresh.Next());
}

TEST(MersenneTwister, OneProgramWideGenerator) {
  EXPECT_EQ(&MersenneTwister::Program(), &MersenneTwister::Program());
  MersenneTwister::Program().Seed(99);
  std::mt19937 reference(99);
  EXPECT_EQ(MersenneTwister::Program().Next(), reference());
}

}  // namespace
}  // namespace vv
