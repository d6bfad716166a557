// A thrown driver in a race's replay: the live race throws the driver out
// of the car, the replay (2002) throws him again at the same step, and at
// every driver keyframe it applies his root stands where it stood live.
// The replay's throw draws nothing from the program's generator: after the
// replay it gives what it gave before.

#include <gtest/gtest.h>

#include <map>

#include "KindRaceState.h"
#include "RaceHarness.h"
#include "RecordedKeyframes.h"
#include "TestPaths.h"
#include "core/MersenneTwister.h"
#include "game/flow/RaceData.h"
#include "replay/ReplayCarRecorders.h"

namespace vv {
namespace {

// The scripted devices' throttle.
constexpr int kAccelerate = 2;
// One level of the root position (2,000 m over 2^21 levels).
constexpr float kRootQuantum = 0.00096f;

// The game's recorders, noting the driver's root as a step records it and
// as a step's playback leaves it.
class RootNotingRecorders : public ReplayCarRecorders {
 public:
  void StepDriver(Car& car, bool recording) override {
    if (recording && car.driver.InWorld()) live[car.clockMs] = car.driver.Segment(0).Position();
    ReplayCarRecorders::StepDriver(car, recording);
    if (!recording && car.driver.InWorld()) played[car.clockMs] = car.driver.Segment(0).Position();
  }
  std::map<int32_t, Vector3> live, played;
};

// The race's rules: a race, or a stunt (where a replay puts the
// participant in its launched state).
class DriverReplay : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    test::KindRaceState::rulesKind = GetParam() == GR_STUNT ? GameRaceState::kRulesStunt : 0;
    GameRaceState::Install<test::KindRaceState>();
    GameRaceState::Acquire();
  }
  void TearDown() override {
    GameRaceState::Release();
    GameRaceState::Install(nullptr);
    test::KindRaceState::rulesKind = 0;
  }
};

TEST_P(DriverReplay, TheThrownDriverFliesTheSameInTheReplay) {
  test::RaceHarness race(VELVANE_DEMO_ARCHIVE, 1);
  Player::race.rulesKind = GetParam();
  // The noting recorders in the game's place.
  CarRecorders::Release();
  CarRecorders::Install<RootNotingRecorders>();
  auto& recorders = *static_cast<RootNotingRecorders*>(CarRecorders::Acquire());
  race.players[0]->controller.Hold(kAccelerate, -3000, 60000);
  race.Load();
  race.StartRace();
  Car& car = *race.players[0]->car;
  while (race.session->raceTime < 1500) race.Frame();
  // A stunt launch: half a right angle up, 12 m/s and more with the speed.
  car.LaunchDriver(1.0f, 12.0f, 0.5f, 0.5f, 0.785f);
  while (race.session->raceTime < 4500) race.Frame();
  const std::vector<DriverKeyframe> keyframes = test::DriverKeyframesOf(CarRecorderPair::Of(car)->driver.stream);
  ASSERT_GT(keyframes.size(), 10u);

  Player& player = *race.players[0];
  player.launchPhase = 0;
  const MersenneTwister draws = MersenneTwister::Program();
  Player::race.replayPlayback = true;
  race.Send(msg::kReplayStart, 0);
  while (race.session->raceTime < 4400) race.Frame();
  Player::race.replayPlayback = false;
  MersenneTwister expected = draws;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(MersenneTwister::Program().Next(), expected.Next());
  EXPECT_TRUE(car.ejection.driverOut);
  // In a stunt the replay's participant is launched as the live one was.
  if (GetParam() == GR_STUNT) {
    EXPECT_EQ(player.launchPhase, 3);
  }
  int compared = 0;
  for (size_t i = 0; i + 1 < keyframes.size(); ++i) {
    const int32_t t = keyframes[i].time;
    ASSERT_TRUE(recorders.live.count(t)) << t;
    ASSERT_TRUE(recorders.played.count(t)) << "the driver is not out at " << t;
    const Vector3 a = recorders.live[t], b = recorders.played[t];
    EXPECT_NEAR(b.x, a.x, kRootQuantum) << t;
    EXPECT_NEAR(b.y, a.y, kRootQuantum) << t;
    EXPECT_NEAR(b.z, a.z, kRootQuantum) << t;
    ++compared;
  }
  EXPECT_GT(compared, 10);
  CarRecorders::Release();
  CarRecorders::Install<ReplayCarRecorders>();
  CarRecorders::Acquire();
}

INSTANTIATE_TEST_SUITE_P(Rules, DriverReplay, ::testing::Values(int32_t(GR_RACE), int32_t(GR_STUNT)),
                         [](const auto& info) { return info.param == GR_STUNT ? "Stunt" : "Race"; });

}  // namespace
}  // namespace vv
