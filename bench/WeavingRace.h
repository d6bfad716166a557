#pragma once

// The benchmarks' demo race: every car at full throttle, each weaving now
// and then so that the cars meet and part; loaded, not yet started.

#include "RaceHarness.h"

namespace vv::bench {

inline void PrepareWeavingRace(test::RaceHarness& race) {
  race.record = false;
  race.Load();
  for (auto& p : race.players) {
    const int32_t n = p->playerNumber;
    p->controller.Axis(1, 0, 1 << 30, 1.0f);
    for (int32_t t = 2000 + 150 * n; t < 70000; t += 4000) p->controller.Axis(0, t, t + 600, n % 2 ? 0.5f : -0.5f);
  }
}

}  // namespace vv::bench
