// Stunt events end to end on the demo stunt arenas: the player's car runs
// at the ramp on scripted input, the launch throws the driver, the car
// steps judge his flight and the rules end the attempt.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "RaceHarness.h"
#include "core/MersenneTwister.h"
#include "game/flow/RaceData.h"
#include "game/race/GameFlowRaceState.h"
#include "game/rules/RulesMessages.h"
#include "game/rules/StuntRules.h"
#include "world/DynamicObject.h"
#include "world/LevelTable.h"

namespace vv::test {
namespace {

class StuntLevel : public LevelTable {
 public:
  std::optional<std::string> GetLevelName(int) override { return "Stunt"; }
  std::optional<std::string> GetLevelTrackPath(int) override { return "data/tracks/stunt/" + stage + "/"; }
  std::optional<std::string> GetLevelGfxSetPath(int) override { return "data/tracks/stunt/"; }
  std::optional<std::string> GetLevelStagePath(int) override { return "data/tracks/stunt/" + stage + "/a/"; }
  static inline std::string stage;
};

// A scripted player whose car carries the demo driver.
class StuntPlayer : public ScriptedPlayer {
 public:
  using ScriptedPlayer::ScriptedPlayer;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress*) override {
    BuildDemoBody(car);
    car.driver.Build("data/drivers/male.ini");
    car.driver.SetGroupId(car.GroupId());
  }
};

// The game object hands the race's events to their participant; here the
// test does.
void ToParticipant(const Message& m, void* user) {
  auto* player = static_cast<Player*>(user);
  if (m.id >= 6000 && m.id < 6100 && m.argument == player->PlayerNumber()) player->HandleMessage(m);
}

struct Outcome {
  StuntRound round{};
  int32_t pinsDown = 0;
  float finalScore = 0.0f;
  bool ended = false;
  float highest = 0.0f;
  int32_t pinsTipped = 0;
  float carX = 1000.0f;  // the car's nearest approach to the targets
};

// One attempt of the kind: full throttle from the start, the launch button
// held from `launchAt` for `holdMs`.
Outcome RunAttempt(int32_t kind, int32_t launchAt, int32_t holdMs, uint32_t seed = 2024) {
  StuntLevel::stage = StuntArena(kind) == 1 ? "stunt1" : "stunt2";
  RaceHarness h(VELVANE_DEMO_ARCHIVE, 1, [](int32_t n) { return std::make_unique<StuntPlayer>(n); });
  LevelTable::Release();
  LevelTable::Install<StuntLevel>();
  LevelTable::Acquire();
  GameRaceState::Install<GameFlowRaceState>();
  GameRaceState::Acquire();
  Player::race.rulesKind = GR_STUNT;
  ScriptedPlayer& player = *h.players[0];
  player.launchMode = 2;
  player.progressMode = 0;  // no laps in a stunt event
  // Full throttle until the launch, then the brake: the car stops short of
  // the targets.
  player.controller.Axis(1, 0, launchAt, 1.0f);
  player.controller.Axis(2, launchAt, 60000, 1.0f);
  player.controller.Hold(8, launchAt, launchAt + holdMs);

  MessageQueue::Instance()->AddListener(&ToParticipant, 0xFFFFFFFFu, &player);
  RaceData data{};
  data.rulesKind = GR_STUNT;
  data.stuntType = kind;
  data.playerInfo[0].Type = PLAYERTYPE_LOCAL;
  RulesEnvironment env;
  env.race = &data;
  env.queue = MessageQueue::Instance();
  env.readStuntArena = true;
  env.stuntSeed = [] { return 4242u; };
  // The race's seed: the throw's pose and jitter are drawn from it.
  MersenneTwister::Program().Seed(seed);
  Outcome out;
  {
    StuntRules rules(env);
    currentRules = &rules;
    rules.Begin(1, 0);
    rules.Reset();
    h.Load();
    h.Send(rules_msg::kRaceLoaded, 0);
    h.StartRace(0);
    for (int frame = 0; frame < 3000 && !out.ended; ++frame) {
      h.Frame(10);
      rules.Update(h.session->raceTime);
      if (player.car && player.car->driver.InWorld())
        out.highest = std::max(out.highest, player.car->driver.Segment(2).Position().y);
      out.ended = rules.IsAttemptOver();
      if (player.car) out.carX = std::min(out.carX, player.car->Body().Position().x);
    }
    StuntPlayerRecord& record = *rules.StuntRecord(1);
    out.round = record.Current();
    out.pinsDown = PinsDown(1, 1, record);
    for (int32_t k = 0; k < 10; ++k)
      if (const DynamicObject* pin = rules.Prop(254 + k)) out.pinsTipped += pin->body.transform.Row(0).y < 0.707f;
    out.finalScore = FinalStuntScore(record);
    h.session->Stop();
    h.session->UnloadLevel();
    currentRules = nullptr;
  }
  MessageQueue::Instance()->RemoveListener(&ToParticipant);
  GameRaceState::Release();
  GameRaceState::Install(nullptr);
  return out;
}

TEST(StuntEvent, HighJumpScoresTheHeightAtWhichTheDriverCrossesTheBar) {
  // A steep launch from the ramp: the driver flies over the bar, 9 m past
  // the ramp's top, and the attempt ends there.
  const Outcome a = RunAttempt(STUNT_HIGHJUMP, 3300, 150);
  ASSERT_TRUE(a.ended);
  EXPECT_EQ(a.round.RoundFinished, 1);
  EXPECT_EQ(a.round.RoundVoid, 0);
  EXPECT_GT(a.round.FloatScore, 1.0f);
  EXPECT_LT(a.round.FloatScore, a.highest);
  EXPECT_FLOAT_EQ(a.finalScore, a.round.FloatScore);
  // The same seed and input: the same flight and result.
  const Outcome b = RunAttempt(STUNT_HIGHJUMP, 3300, 150);
  EXPECT_EQ(b.round.FloatScore, a.round.FloatScore);
  EXPECT_EQ(b.highest, a.highest);
}

TEST(StuntEvent, BowlingCountsThePinsTheDriverKnocksDown) {
  // A flat launch: the driver lands short of the pins and slides into
  // them; the braked car stays behind.
  const Outcome a = RunAttempt(STUNT_BOWLING, 3300, 60, 1);
  ASSERT_TRUE(a.ended);
  EXPECT_EQ(a.round.RoundFinished, 1);
  EXPECT_GT(a.carX, 20.0f);
  EXPECT_GT(a.pinsDown, 0);
  EXPECT_EQ(a.pinsDown, a.pinsTipped);
  EXPECT_EQ(a.round.ballThrown[0], 1);
  const Outcome b = RunAttempt(STUNT_BOWLING, 3300, 60, 1);
  EXPECT_EQ(b.pinsDown, a.pinsDown);
  EXPECT_EQ(b.highest, a.highest);
}

}  // namespace
}  // namespace vv::test
