// The race session with the real track data: a local car on the pursuit
// driver races two laps of the demo loop under the race rules.

#include <gtest/gtest.h>

#include <cstring>

#include "PursuitInputController.h"
#include "RaceHarness.h"
#include "ai/AiDrivers.h"
#include "ai/trackdata/AiTrackData.h"
#include "ai/trackdata/AiTrackSectors.h"
#include "game/flow/RaceData.h"
#include "game/GameMessages.h"
#include "game/race/TrackSectors.h"
#include "game/rules/PlayerRecord.h"
#include "game/rules/RaceRules.h"
#include "game/GameMessages.h"
#include "world/RouteSectorSearch.h"
#include "TestPaths.h"

namespace vv::test {
namespace {


class PursuitPlayer : public ScriptedPlayer {
 public:
  explicit PursuitPlayer(int32_t number) : ScriptedPlayer(number) { input = &pursuit; }
  PursuitInputController pursuit{{}};
};

TEST(RaceProgress, AScriptedCarRacesTwoLapsOfTheDemoLoop) {
  RaceHarness h(VELVANE_DEMO_ARCHIVE, 1, [](int32_t n) { return std::make_unique<PursuitPlayer>(n); });
  // The computer drivers' real track data instead of the harness's start
  // points alone.
  GameAiDrivers::Release();
  GameAiDrivers::Install<AiDrivers>();
  GameAiDrivers::Acquire();
  Acquired<AiTrackData> ai;
  routeSectorSearch = ai.get();
  AiTrackSectors sectors(*ai.get());
  trackSectors = &sectors;
  RaceData data{};
  RulesEnvironment env;
  env.race = &data;
  env.queue = MessageQueue::Instance();
  RaceRules rules(env);
  rules.Begin(1, 2);
  currentRules = &rules;

  h.Load();
  PursuitPlayer& player = static_cast<PursuitPlayer&>(*h.players[0]);
  ASSERT_EQ(h.session->Track()->splitPointCount, 4);
  std::vector<Vector3> line;
  for (const AiSector& s : ai->routes[0].sectors) line.push_back(s.racingLine);
  player.pursuit.SetLine(line);
  player.pursuit.car = player.car;
  h.StartRace();

  float previous = 0.0f;
  bool started = false, over = false;
  for (int frame = 0; frame < 12000 && !over; ++frame) {
    h.Frame(20);
    rules.Update(h.session->raceTime);
    if (started) {
      ASSERT_GT(player.raceDistance - previous, -0.5f) << frame;
      ASSERT_LT(player.raceDistance - previous, 2.0f) << frame;
    }
    started = started || h.session->raceTime > 0;
    previous = player.raceDistance;
    for (const Message& m : h.messages) over = over || m.id == msg::kRaceOver;
  }
  std::vector<int32_t> splits, laps, lapTimes, lastLap;
  for (const Message& m : h.messages) {
    if (m.argument != player.PlayerNumber()) continue;
    if (m.id == msg::kSplitCrossed) splits.push_back(m.data.AsInt());
    if (m.id == msg::kLapDone) laps.push_back(m.data.AsInt());
    if (m.id == msg::kLapTime) lapTimes.push_back(m.data.AsInt());
    if (m.id == msg::kFinished) lastLap.push_back(m.data.AsInt());
  }
  EXPECT_EQ(splits, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(laps, (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(lapTimes.size(), 2u);
  ASSERT_EQ(lastLap.size(), 1u);
  EXPECT_EQ(lastLap[0], lapTimes[0] + lapTimes[1]);
  // The rules ranked the car, took its lap times and ended the race.
  EXPECT_TRUE(over);
  const PlayerRecord* record = rules.FindRecord(player.PlayerNumber());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->position, 1);
  EXPECT_TRUE(record->IsFinished());
  EXPECT_EQ(static_cast<const RacePlayerRecord*>(record)->LapTime(2), lapTimes[1]);

  currentRules = nullptr;
  trackSectors = nullptr;
  routeSectorSearch = nullptr;
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// Eight scripted cars that steer into each other and hold the nitro, run
// twice: with the crash bonuses and the nitro at work, every frame's cars,
// nitro and opponent records come out the same.
TEST(RaceProgress, EightCarsWithBonusesAndNitroRaceTheSameTwice) {
  std::vector<uint64_t> runs[2];
  for (auto& run : runs) {
    RaceHarness h(VELVANE_DEMO_ARCHIVE, 8);
    h.Load();
    for (auto& p : h.players) {
      const int32_t n = p->playerNumber;
      ASSERT_TRUE(p->bonusesEnabled && p->nitroEnabled);
      p->controller.Axis(1, 0, 100000, 1.0f);
      p->controller.Axis(0, 600 + 50 * n, 1400 + 50 * n, n % 2 ? 0.8f : -0.8f);
      p->controller.Hold(8, 0, 100000);
      p->nitroAmount = 5.0f;
    }
    h.StartRace(200);
    for (int i = 0; i < 300; ++i) {
      h.Frame(20);
      uint64_t hash = h.hashes.back();
      for (const auto& p : h.players) {
        for (const float f : {p->nitroAmount, p->opponents[0].impactByOwn, p->opponents[1].impactByOpponent}) {
          uint32_t bits;
          std::memcpy(&bits, &f, sizeof bits);
          hash = (hash ^ bits) * 1099511628211ull;
        }
        hash = (hash ^ uint32_t(p->flipIndex + 2)) * 1099511628211ull;
      }
      run.push_back(hash);
    }
    // The nitro was burnt.
    EXPECT_LT(h.players[0]->nitroAmount, 5.0f);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
}  // namespace vv::test
