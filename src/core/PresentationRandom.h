#pragma once

// The generator of everything that only changes what is seen or heard
// (wobbles, shakes, particles that push no body). It is a generator of its
// own so that the program's generator, which the simulation, replays and
// network races share, draws the same sequence whatever is on screen.
// Seeded with the generator's default; main thread only.

#include "core/MersenneTwister.h"

namespace vv {

class PresentationRandom {
 public:
  static MersenneTwister& Generator();
  static uint32_t Next() { return Generator().Next(); }
};

}  // namespace vv
