// A race on the race session: a player on a scripted pursuit of the racing
// line against seven computer drivers made through the AI, on the demo
// loop of the demo archive, from the start signal until every car has done
// a lap; twice, with the same cars frame by frame.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DriversSessionRace.h"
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

}  // namespace
}  // namespace vv::test
