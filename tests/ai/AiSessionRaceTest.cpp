// A race on the race session: a player on a scripted pursuit of the racing
// line against seven computer drivers made through the AI, on the demo
// loop of the demo archive, from the start signal until every car has done
// a lap; twice, with the same cars frame by frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "DriversSessionRace.h"
#include "ScriptedInputController.h"
#include "TestPaths.h"

namespace vv::test {
namespace {

struct SessionRun {
  std::vector<uint64_t> hashes;
  std::vector<int32_t> lapMs;
  int resets = 0;
};

SessionRun RunSessionRace() {
  SessionRun run;
  DriversSessionRace<> race(VELVANE_DEMO_ARCHIVE, 99);
  run.lapMs.assign(race.everyone.size(), -1);
  // At most three times a clean lap's 45 s.
  for (int frame = 0; frame < 3 * 45000 / 20; ++frame) {
    race.Frame(20);
    uint64_t h = 1469598103934665603ull;
    bool all = true;
    for (size_t i = 0; i < race.everyone.size(); ++i) {
      Player& p = *race.everyone[i];
      const Matrix4& m = p.car->Body().transform;
      for (const uint8_t* b = reinterpret_cast<const uint8_t*>(&m); b < reinterpret_cast<const uint8_t*>(&m + 1); ++b)
        h = (h ^ *b) * 1099511628211ull;
      if (run.lapMs[i] < 0 && p.lap >= 1) run.lapMs[i] = race.session->raceTime;
      all = all && run.lapMs[i] >= 0;
      run.resets += p.ghostActive && p.ghostMs == AiPlayer::kGhostMs;
    }
    run.hashes.push_back(h);
    if (all) break;
  }
  return run;
}

TEST(AiSessionRace, APlayerAndSevenDriversLapAndTheRaceRepeatsFrameByFrame) {
  const SessionRun first = RunSessionRace();
  for (size_t i = 0; i < first.lapMs.size(); ++i) {
    EXPECT_GT(first.lapMs[i], 0) << "participant " << i + 1;
  }
  EXPECT_LE(first.resets, 8);
  const SessionRun second = RunSessionRace();
  EXPECT_EQ(second.lapMs, first.lapMs);
  ASSERT_EQ(second.hashes.size(), first.hashes.size());
  for (size_t f = 0; f < first.hashes.size(); ++f) ASSERT_EQ(second.hashes[f], first.hashes[f]) << "frame " << f;
}

// The player never moves off the grid: the computer drivers behind it wait
// or steer round the standing car. None hits it hard enough to push it
// faster than a walk in the first 10 s. The two in its own column of the
// grid steer out past it on the wider side, waiting well back while the
// column beside them drives by: every driver gets at least 15 m from its
// place, all but two at least 50 m, and over the three races all but two
// of the 21.
TEST(AiSessionRace, DriversGetRoundAPlayerStandingOnTheGrid) {
  int awayInAll = 0;
  for (const uint32_t seed : {7u, 58u, 99u}) {
    DriversSessionRace<> race(VELVANE_DEMO_ARCHIVE, seed);
    ScriptedInputController standing;
    race.human.input = &standing;
    std::vector<Vector3> grid;
    for (Player* p : race.everyone) grid.push_back(p->car->Body().transform.Translation());
    float fastest = 0.0f;
    int32_t fastestMs = 0;
    while (race.session->raceTime < 10000) {
      race.Frame(20);
      const Vector3& v = race.human.car->Body().linearVelocity;
      const float speed = std::sqrt(v.x * v.x + v.z * v.z);
      if (speed > fastest) fastest = speed, fastestMs = race.session->raceTime;
    }
    EXPECT_LT(fastest, 2.0f) << "seed " << seed << ", at " << fastestMs << " ms";
    int away = 0;
    for (size_t i = 1; i < race.everyone.size(); ++i) {
      const float moved = (race.everyone[i]->car->Body().transform.Translation() - grid[i]).Length();
      EXPECT_GT(moved, 15.0f) << "seed " << seed << ", driver " << i;
      away += moved > 50.0f;
    }
    EXPECT_GE(away, 5) << "seed " << seed;
    awayInAll += away;
  }
  EXPECT_GE(awayInAll, 19);
}

}  // namespace
}  // namespace vv::test
