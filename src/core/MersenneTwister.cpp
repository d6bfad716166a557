/*
 * Fills and twists the 624-word state and shapes uniform draws into normal ones. Seeding marks the
 * state as used up, so the next draw twists the whole block before it reads a word.
 */
#include "core/MersenneTwister.h"

#include <cmath>

namespace vv {

MersenneTwister& MersenneTwister::Program() {
  static MersenneTwister generator;
  return generator;
}

void MersenneTwister::Seed(uint32_t seed) {
  state_[0] = seed;
  for (uint32_t i = 1; i < kStateSize; ++i)
    state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
  seeded_ = true;
  remaining_ = 1;  // the next draw regenerates
  next_ = 0;
  // A normal value kept from before belongs to the old sequence: the same
  // seed must give the same values whatever was drawn before it.
  hasKeptGaussian_ = false;
}

void MersenneTwister::Regenerate() {
  if (!seeded_) Seed(kDefaultSeed);
  constexpr int kShift = 397;
  auto twist = [](uint32_t upper, uint32_t lower, uint32_t far) {
    uint32_t y = (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
    return far ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
  };
  int i = 0;
  for (; i < kStateSize - kShift; ++i) state_[i] = twist(state_[i], state_[i + 1], state_[i + kShift]);
  // From i = 227 the far index wraps: 227 + 397 - 624 = 0, a word this pass has already twisted,
  // so the order must stay ascending.
  for (; i < kStateSize - 1; ++i)
    state_[i] = twist(state_[i], state_[i + 1], state_[i + kShift - kStateSize]);
  state_[kStateSize - 1] = twist(state_[kStateSize - 1], state_[0], state_[kShift - 1]);
  remaining_ = kStateSize;
  next_ = 0;
}

float MersenneTwister::Gaussian(float mean, float deviation) {
  if (hasKeptGaussian_) {
    hasKeptGaussian_ = false;
    return mean + deviation * keptGaussian_;
  }
  float u, v, s;
  // Draws a point in the square until it falls inside the unit circle; s = 0 is refused too, since
  // the logarithm and the division below need s above 0.
  do {
    u = NextSigned();
    v = NextSigned();
    s = u * u + v * v;
  } while (s >= 1.0f || s == 0.0f);
  float f = std::sqrt(-2.0f * std::log(s) / s);
  keptGaussian_ = v * f;
  hasKeptGaussian_ = true;
  return mean + deviation * u * f;
}

}  // namespace vv
