#pragma once

#include <cstdint>

namespace vv {

// MT19937. One program-wide instance (`MersenneTwister::Program()`) serves
// the game and the scripts alike, so the whole game draws one sequence;
// replays and network races rely on that order. A generator never seeded
// starts from 5489 at its first draw. No lock: main thread only.
class MersenneTwister {
 public:
  static constexpr int kStateSize = 624;
  static constexpr uint32_t kDefaultSeed = 5489;

  static MersenneTwister& Program();

  void Seed(uint32_t seed);
  // Twists all 624 words (seeding with 5489 first when never seeded).
  void Regenerate();

  // The next tempered 32-bit word.
  uint32_t Next() {
    if (remaining_-- <= 1) Regenerate();
    uint32_t y = state_[next_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
  }
  // word x 2^-32 rounded to a float: [0, 1), though words of 0xFFFFFF80 and
  // above round to 1.0.
  static float ToUniform(uint32_t word) { return float(word) * 0x1p-32f; }
  // word x 2^-31 - 1: [-1, 1).
  static float ToSigned(uint32_t word) { return float(word) * 0x1p-31f - 1.0f; }
  float NextUniform() { return ToUniform(Next()); }
  float NextSigned() { return ToSigned(Next()); }

  // mean + deviation x a standard normal value (polar method). Each pass
  // yields two values; the second is kept for the next call.
  float Gaussian(float mean, float deviation);

  bool IsSeeded() const { return seeded_; }

 private:
  uint32_t state_[kStateSize] = {};
  int remaining_ = 1;
  int next_ = 0;
  bool seeded_ = false;
  bool hasKeptGaussian_ = false;
  float keptGaussian_ = 0.0f;
};

}  // namespace vv
