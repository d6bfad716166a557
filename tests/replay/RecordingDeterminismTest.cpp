// Recording only reads the race: the same race run with the cars'
// recorders off and on gives the same cars frame by frame, while the
// recorders wrote keyframes for every car.

#include <gtest/gtest.h>

#include "RaceHarness.h"
#include "RaceRecorders.h"
#include "TestPaths.h"
#include "replay/ReplayCarRecorders.h"

namespace vv {
namespace {

// The scripted devices' actions.
constexpr int kAccelerate = 2;

struct RaceRun {
  std::vector<uint64_t> hashes;
  int32_t keyframes = 0;
};

RaceRun RaceOf(bool recording) {
  test::RaceRecorders::on = recording;
  RaceRun run;
  {
    test::RaceHarness race(VELVANE_DEMO_ARCHIVE, 3);
    test::RaceRecorders::on = true;
    // Full throttle, the second car steering into the first.
    for (auto& p : race.players) p->controller.Hold(kAccelerate, -3000, 60000);
    race.players[1]->controller.Axis(0, 500, 2500, -1.0f);
    race.Load();
    race.StartRace();
    for (int i = 0; i < 1200; ++i) race.Frame();
    run.hashes = race.hashes;
    for (auto& p : race.players)
      if (const CarRecorderPair* pair = CarRecorderPair::Of(*p->car)) run.keyframes += pair->car.count;
  }
  return run;
}

TEST(RecordingDeterminism, TheRaceRunsTheSameWithTheRecordersOn) {
  const RaceRun off = RaceOf(false), on = RaceOf(true);
  EXPECT_EQ(off.keyframes, 0);
  EXPECT_GT(on.keyframes, 3 * 40);
  ASSERT_EQ(on.hashes.size(), off.hashes.size());
  for (size_t f = 0; f < on.hashes.size(); ++f) ASSERT_EQ(on.hashes[f], off.hashes[f]) << "frame " << f;
}

}  // namespace
}  // namespace vv
