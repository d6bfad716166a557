// Eight computer drivers race a lap of the demo loop in traffic: all of
// them finish it in good time, none lies stuck off the route, and the race
// is the same, frame by frame, every time it runs.

#include <gtest/gtest.h>

#include <cstring>

#include "AiDriverTestSupport.h"
#include "core/MersenneTwister.h"

namespace vv::test {
namespace {

struct RaceRun {
  uint64_t hash = 1469598103934665603ull;
  std::vector<int32_t> finishMs;
  int resets = 0;
  int32_t longestOffRouteMs = 0;
  int modeChanges = 0;
};

class AiRace : public AiDriverTest {
 protected:
  RaceRun Run(int cars, int laps) {
    MersenneTwister::Program().Seed(2024);
    drivers.clear();
    everyone.clear();
    for (int n = 1; n <= cars; ++n) everyone.push_back(&AddDriver(n, n));
    AiPlayer::aiRace.SetParticipants(everyone);
    AiPlayer::aiRace.laps = laps;
    RaceRun run;
    run.finishMs.assign(size_t(cars), -1);
    std::vector<int32_t> offRoute(size_t(cars), 0), modes(size_t(cars), 0);
    // A clean lap takes about 45 s; none may take three times that.
    const int32_t limit = 3 * 45000 * laps;
    for (int32_t clock = -3000; clock < limit; clock += 20) {
      Frame(clock);
      bool all = true;
      for (int i = 0; i < cars; ++i) {
        AiPlayer& d = *drivers[size_t(i)];
        const Matrix4& m = d.car->Body().transform;
        for (const uint8_t* b = reinterpret_cast<const uint8_t*>(&m); b < reinterpret_cast<const uint8_t*>(&m + 1); ++b)
          run.hash = (run.hash ^ *b) * 1099511628211ull;
        if (run.finishMs[size_t(i)] < 0 && d.lap >= laps) run.finishMs[size_t(i)] = clock;
        all = all && run.finishMs[size_t(i)] >= 0;
        run.resets += d.ghostActive && d.ghostMs == AiPlayer::kGhostMs;
        offRoute[size_t(i)] = d.state == AiPlayer::kOffRoute || d.state == AiPlayer::kRecovery ? offRoute[size_t(i)] + 20 : 0;
        run.longestOffRouteMs = std::max(run.longestOffRouteMs, offRoute[size_t(i)]);
        run.modeChanges += d.behaviour.mode != modes[size_t(i)];
        modes[size_t(i)] = d.behaviour.mode;
      }
      if (all) break;
    }
    return run;
  }

  std::vector<Player*> everyone;
};

TEST_F(AiRace, EightDriversLapTheLoopAndTheRaceRepeatsExactly) {
  const RaceRun first = Run(8, 1);
  for (size_t i = 0; i < first.finishMs.size(); ++i) {
    EXPECT_GT(first.finishMs[i], 0) << "driver " << i + 1;
  }
  EXPECT_LE(first.resets, 4);
  EXPECT_LT(first.longestOffRouteMs, 10000);
  EXPECT_GT(first.modeChanges, 16);  // out of the start mode, and more
  const RaceRun second = Run(8, 1);
  EXPECT_EQ(second.hash, first.hash);
  EXPECT_EQ(second.finishMs, first.finishMs);
}

}  // namespace
}  // namespace vv::test
