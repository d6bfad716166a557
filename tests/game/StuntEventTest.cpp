// Stunt events end to end on the demo stunt arenas: the player's car runs
// at the ramp on scripted input, the launch throws the driver, the car
// steps judge his flight and the rules end the attempt.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PropertyDbTestUtil.h"
#include "RaceHarness.h"
#include "camera/CameraManager.h"
#include "camera/PlayerView.h"
#include "core/MersenneTwister.h"
#include "core/PropertyDb.h"
#include "game/GameObjectRecorder.h"
#include "game/flow/RaceData.h"
#include "game/race/GameFlowRaceState.h"
#include "game/GameMessages.h"
#include "game/rules/StuntRules.h"
#include "game/LevelScriptTable.h"
#include "game/flow/RaceSetup.h"
#include "replay/ReplayCarRecorders.h"
#include "replay/ObjectRecorder.h"
#include "replay/ObjectKeyframePacked.h"
#include "script/ScriptState.h"
#include "world/DynamicObject.h"
#include "world/LevelTable.h"
#include "TestPaths.h"

namespace vv::test {
namespace {

// The demo game's level of a stunt kind, whatever level the session asks
// for.
class StuntLevel : public LevelScriptTable {
 public:
  std::optional<std::string> GetLevelName(int) override { return LevelScriptTable::GetLevelName(level); }
  std::optional<std::string> GetLevelTrackPath(int) override { return LevelScriptTable::GetLevelTrackPath(level); }
  std::optional<std::string> GetLevelGfxSetPath(int) override { return LevelScriptTable::GetLevelGfxSetPath(level); }
  std::optional<std::string> GetLevelStagePath(int) override { return LevelScriptTable::GetLevelStagePath(level); }
  static inline int level = 0;
};

// The number of the demo game's one stunt level of the kind (0 when there
// is none, or more than one), from the mounted archive's level list.
int StuntLevelOf(int32_t kind) {
  ScriptState state("levels");
  if (state.RunFile(LevelScriptTable::kLevelsFile, 0) != kScriptOk) return 0;
  int found = 0, count = 0;
  for (int level = 1; level <= 64; ++level) {
    RaceData data{};
    ReadLevelSettings(state.State(), level, data);
    if (data.rulesKind == GR_STUNT && data.stuntType == kind) {
      found = level;
      ++count;
    }
  }
  return count == 1 ? found : 0;
}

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

// The props' recorder keeping its list of bodies, as a real one would.
class ListingRecorder : public GameObjectRecorder {
 public:
  void Clear() override { bodies.clear(); }
  void AddObject(RigidBody& body) override { bodies.push_back(&body); }
  void Start(int, int32_t) override {}
  void Step(int32_t) override {}
  std::vector<RigidBody*> bodies;
};

struct Outcome {
  StuntRound round{};
  int32_t pinsDown = 0;
  float finalScore = 0.0f;
  bool ended = false;
  float highest = 0.0f;
  int32_t pinsTipped = 0;
  float carX = 1000.0f;  // the car's nearest approach to the targets
  size_t recordedProps = 0;
  // What the rules and the recorder keep of the props once the arena went.
  int32_t propsKept = 0;
  size_t bodiesKept = 0;
  int32_t targetHit = 0;
};

// One attempt of the kind: full throttle from the start, the launch button
// held from `launchAt` for `holdMs`.
// The kind's arena as the harness's level, the game's race state, and the
// player's attempt: full throttle until the launch, then the brake (the car
// stops short of the targets), the launch button held from `launchAt` for
// `holdMs`.
ScriptedPlayer& EnterStuntArena(RaceHarness& h, int32_t kind, int32_t launchAt, int32_t holdMs) {
  StuntLevel::level = StuntLevelOf(kind);
  EXPECT_NE(StuntLevel::level, 0) << "kind " << kind << " has one level";
  LevelTable::Release();
  LevelTable::Install<StuntLevel>();
  LevelTable::Acquire();
  GameRaceState::Install<GameFlowRaceState>();
  GameRaceState::Acquire();
  Player::race.rulesKind = GR_STUNT;
  ScriptedPlayer& player = *h.players[0];
  player.launchMode = 2;
  player.progressMode = 0;  // no laps in a stunt event
  player.controller.Axis(1, 0, launchAt, 1.0f);
  player.controller.Axis(2, launchAt, 60000, 1.0f);
  player.controller.Hold(8, launchAt, launchAt + holdMs);
  return player;
}

// The rules' environment of a stunt race of `kind` on `data` with the local
// player first, reading the arena's targets, with a fixed event seed.
RulesEnvironment StuntEnvironment(RaceData& data, int32_t kind, uint32_t eventSeed) {
  data.rulesKind = GR_STUNT;
  data.stuntType = kind;
  data.playerInfo[0].Type = PLAYERTYPE_LOCAL;
  RulesEnvironment env;
  env.race = &data;
  env.queue = MessageQueue::Instance();
  env.readStuntArena = true;
  env.stuntSeed = [eventSeed] { return eventSeed; };
  return env;
}

// The rules made current and begun for one human, the arena loaded and the
// race started as the game object does.
void StartStuntRace(RaceHarness& h, StuntRules& rules) {
  currentRules = &rules;
  rules.Begin(1, 0);
  rules.Reset();
  h.Load();
  h.Send(msg::kRaceLoaded, 0);
  h.StartRace(0);
}

// What a test sees of an attempt: `before` once the arena is entered (before
// the level loads), `each` after every frame.
struct AttemptWatch {
  std::function<void()> before;
  std::function<void(ScriptedPlayer&, StuntRules&)> each;
};

Outcome RunAttempt(int32_t kind, int32_t launchAt, int32_t holdMs, uint32_t seed = 2024,
                   const AttemptWatch& watch = {}) {
  RaceHarness h(VELVANE_DEMO_ARCHIVE, 1, [](int32_t n) { return std::make_unique<StuntPlayer>(n); });
  ScriptedPlayer& player = EnterStuntArena(h, kind, launchAt, holdMs);
  if (watch.before) watch.before();

  MessageQueue::Instance()->AddListener(&ToParticipant, 0xFFFFFFFFu, &player);
  GameObjectRecorder::Install<ListingRecorder>();
  auto& recorder = static_cast<ListingRecorder&>(*GameObjectRecorder::Acquire());
  RaceData data{};
  const RulesEnvironment env = StuntEnvironment(data, kind, 4242u);
  // The race's seed: the throw's pose and jitter are drawn from it.
  MersenneTwister::Program().Seed(seed);
  Outcome out;
  {
    StuntRules rules(env);
    StartStuntRace(h, rules);
    for (int frame = 0; frame < 3000 && !out.ended; ++frame) {
      h.Frame(10);
      rules.Update(h.session->raceTime);
      if (player.car && player.car->driver.InWorld())
        out.highest = std::max(out.highest, player.car->driver.Segment(2).Position().y);
      out.ended = rules.IsAttemptOver();
      if (player.car) out.carX = std::min(out.carX, player.car->Body().Position().x);
      if (watch.each) watch.each(player, rules);
    }
    StuntPlayerRecord& record = *rules.StuntRecord(1);
    out.round = record.Current();
    out.pinsDown = PinsDown(1, 1, record);
    for (int32_t k = 0; k < 10; ++k)
      if (const DynamicObject* pin = rules.Prop(254 + k)) out.pinsTipped += pin->body.transform.Row(0).y < 0.707f;
    out.finalScore = FinalStuntScore(record);
    out.targetHit = record.TargetHit;
    out.recordedProps = recorder.bodies.size();
    h.session->Stop();
    h.session->UnloadLevel();
    for (int32_t i = 0; i < kStuntPropCount; ++i) out.propsKept += rules.Prop(i) != nullptr;
    out.bodiesKept = recorder.bodies.size();
    currentRules = nullptr;
  }
  GameObjectRecorder::Release();
  GameObjectRecorder::Install(nullptr);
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
  // The ten pins were recorded; once the arena went, neither the rules nor
  // the recorder keep any of its props.
  EXPECT_EQ(a.recordedProps, 10u);
  EXPECT_EQ(a.propsKept, 0);
  EXPECT_EQ(a.bodiesKept, 0u);
  const Outcome b = RunAttempt(STUNT_BOWLING, 3300, 60, 1);
  EXPECT_EQ(b.pinsDown, a.pinsDown);
  EXPECT_EQ(b.highest, a.highest);
}

// A while after the throw knocks pins down the view turns from the flying
// driver to the lane: every pin then stands inside the goal camera's view,
// near enough to be seen, from a place above the floor (a camera placed
// for another arena showed sky, hills and water).
TEST(StuntEvent, AfterABowlingThrowTheGoalCameraFramesThePins) {
  CameraManager* cameras = nullptr;
  std::vector<Vector3> pins;
  Matrix4 view;
  float fov = 0.0f;
  AttemptWatch watch;
  watch.before = [&] {
    GameCameras::Install<CameraManager>();
    cameras = static_cast<CameraManager*>(GameCameras::Acquire());
    cameras->CreatePlayerViews(1);
  };
  watch.each = [&](ScriptedPlayer& player, StuntRules& rules) {
    if (cameras->View(0)->participant == nullptr) cameras->SetViewParticipant(0, &player);
    if (!player.goalView || !pins.empty()) return;
    view = cameras->ViewCamera(0)->local;
    fov = cameras->ViewCamera(0)->fov;
    for (int32_t k = 0; k < 10; ++k)
      if (const DynamicObject* pin = rules.Prop(254 + k)) pins.push_back(pin->body.Position());
  };
  const Outcome a = RunAttempt(STUNT_BOWLING, 3300, 60, 1, watch);
  GameCameras::Release();
  GameCameras::Install(nullptr);
  ASSERT_GT(a.pinsDown, 0);
  ASSERT_EQ(pins.size(), 10u) << "the goal camera came on";
  const Vector3 eye = view.Translation(), forward = view.Row(2);
  EXPECT_GT(eye.y, 1.0f);
  // The narrower half-angle, the vertical one of a 4:3 view.
  const float half = std::atan(std::tan(fov / 2) * 3.0f / 4.0f);
  for (const Vector3& pin : pins) {
    const Vector3 to = pin - eye;
    EXPECT_LT(to.Length(), 20.0f) << "pin at " << pin.x << ", " << pin.z;
    EXPECT_GT(to.Normalized().Dot(forward), std::cos(half)) << "pin at " << pin.x << ", " << pin.z;
  }
}

// The score of a round as the kind counts it.
float RoundScore(int32_t kind, const StuntRound& round) {
  return kind == STUNT_HIGHJUMP || kind == STUNT_SKIJUMP ? round.FloatScore : float(round.IntScore);
}

// Every other kind on its own level of the demo game: a launch from the
// start place that reaches the kind's target and scores within its range,
// and a launch far too early, from the slow car short of the ramp, that
// misses and scores nothing.
struct KindCase {
  int32_t kind;
  int32_t holdMs;      // the launch button held from 3300 ms
  float low, high;     // the round's score of the hit
};

// The round's score as the kind counts it; the card kind's is the card.
float AttemptScore(int32_t kind, const StuntRound& round) {
  return kind == STUNT_TOLLWICK ? float(round.cardValue) : RoundScore(kind, round);
}

class StuntKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(StuntKindTest, ALaunchReachesTheKindsTargetAndAMissScoresNothing) {
  const KindCase& c = GetParam();
  const Outcome hit = RunAttempt(c.kind, 3300, c.holdMs);
  ASSERT_TRUE(hit.ended);
  EXPECT_EQ(hit.round.RoundFinished, 1);
  EXPECT_EQ(hit.round.RoundVoid, 0);
  const float score = AttemptScore(c.kind, hit.round);
  EXPECT_GE(score, c.low);
  EXPECT_LE(score, c.high);
  // The kinds judged by a hit on their target mark it.
  if (c.kind == STUNT_DARTS || c.kind == STUNT_BASEBALL || c.kind == STUNT_SKIJUMP) {
    EXPECT_EQ(hit.targetHit, 1);
  }
  if (c.kind == STUNT_BASKETBALL) {
    EXPECT_GE(hit.round.basket, 1);
  }
  if (c.kind == STUNT_RINGOFFIRE) {
    EXPECT_GE(std::accumulate(hit.round.ringPassed, hit.round.ringPassed + 10, 0), 1);
  }

  const Outcome miss = RunAttempt(c.kind, 1000, c.holdMs);
  ASSERT_TRUE(miss.ended);
  EXPECT_EQ(miss.round.RoundFinished, 1);
  EXPECT_EQ(AttemptScore(c.kind, miss.round), 0.0f);
  EXPECT_EQ(miss.round.IntScore, 0);
}

std::string KindName(const testing::TestParamInfo<KindCase>& info) { return StuntKindName(info.param.kind); }

INSTANTIATE_TEST_SUITE_P(DemoArenas, StuntKindTest,
                         testing::Values(KindCase{STUNT_CURLING, 150, 1, 100}, KindCase{STUNT_BULLSEYE, 60, 1, 100},
                                         KindCase{STUNT_STONESKIPPING, 120, 1, 200},
                                         KindCase{STUNT_RINGOFFIRE, 40, 11, 600}, KindCase{STUNT_DARTS, 90, 1, 60},
                                         KindCase{STUNT_BREAKDOWN, 30, 1, 15}, KindCase{STUNT_TOLLWICK, 20, 1, 14},
                                         KindCase{STUNT_SKIJUMP, 150, 0.5f, 55}, KindCase{STUNT_FIELDGOAL, 20, 1, 30000},
                                         KindCase{STUNT_BASKETBALL, 350, 1, 40}, KindCase{STUNT_BASEBALL, 30, 1, 250},
                                         KindCase{STUNT_SOCCER, 20, 50, 100}),
                         KindName);

// A whole event of the kind on its demo arena: the player's car runs at the
// ramp every round with the same input, seven simulated opponents after
// him. Each round plays as the game runs it: the attempt and the result
// display in frames, then the turn's end and the session's restart at the
// start place for the next round. Returns every record's round scores,
// final scores and places, checking each round as it comes: the player's
// round by `checkMine`, the opponents' within [0, opponentMax] with at
// least three of them above `opponentFloor`.
struct EventOutcome {
  std::vector<float> scores;  // 8 records x the rounds, then the 8 final scores
  std::vector<int32_t> positions;
  bool operator==(const EventOutcome&) const = default;
};

struct EventPlan {
  int32_t kind, launchAt, holdMs;
  std::function<void(const StuntRound&)> checkMine;
  float opponentMax, opponentFloor;
};

EventOutcome RunEvent(const EventPlan& plan, uint32_t seed) {
  RaceHarness h(VELVANE_DEMO_ARCHIVE, 1, [](int32_t n) { return std::make_unique<StuntPlayer>(n); });
  ScriptedPlayer& player = EnterStuntArena(h, plan.kind, plan.launchAt, plan.holdMs);
  const int32_t rounds = StuntRoundsPerPlayer(plan.kind);

  MessageQueue* queue = MessageQueue::Instance();
  queue->AddListener(&ToParticipant, 0xFFFFFFFFu, &player);
  RaceData data{};
  for (int32_t n = 1; n < 8; ++n) data.playerInfo[n].Type = PLAYERTYPE_SIMULATED;
  const RulesEnvironment env = StuntEnvironment(data, plan.kind, seed);
  MersenneTwister::Program().Seed(seed);
  EventOutcome out;
  {
    StuntRules rules(env);
    StartStuntRace(h, rules);
    EXPECT_EQ(rules.SimulatedCount, 7);
    for (int32_t round = 1; round <= rounds; ++round) {
      SCOPED_TRACE(round);
      EXPECT_EQ(rules.Round, round);
      int frame = 0;
      for (; frame < 3000 && !rules.IsAttemptOver(); ++frame) {
        h.Frame(10);
        rules.Update(h.session->raceTime);
      }
      EXPECT_TRUE(rules.IsAttemptOver());
      if (!rules.IsAttemptOver()) break;
      const StuntRound& mine = rules.StuntRecord(1)->rounds[round - 1];
      EXPECT_EQ(mine.RoundFinished, 1);
      plan.checkMine(mine);
      // The opponents jump only once the player's result has been shown.
      for (int32_t n = 2; n <= 8; ++n) EXPECT_EQ(rules.StuntRecord(n)->rounds[round - 1].RoundFinished, 0) << n;
      for (; frame < 3000 && rules.RoundEndTime != StuntRules::kNone; ++frame) {
        h.Frame(10);
        rules.Update(h.session->raceTime);
      }
      EXPECT_EQ(rules.RoundEndTime, StuntRules::kNone);
      if (rules.RoundEndTime != StuntRules::kNone) break;
      int32_t cleared = 0;
      for (int32_t n = 2; n <= 8; ++n) {
        const StuntPlayerRecord& r = *rules.StuntRecord(n);
        EXPECT_EQ(r.rounds[round - 1].RoundFinished, 1) << n;
        const float score = RoundScore(plan.kind, r.rounds[round - 1]);
        EXPECT_GE(score, 0.0f) << n;
        EXPECT_LE(score, plan.opponentMax) << n;
        cleared += score > plan.opponentFloor;
        if (round < rounds) {
          EXPECT_EQ(r.rounds[round].RoundFinished, 0) << n;
        }
      }
      EXPECT_GE(cleared, 3) << "most opponents score";
      if (round < rounds) {
        // The result screen is left: the next round starts from the start
        // place with the countdown, the driver back in his seat to be
        // thrown again.
        rules.EndTurn();
        queue->Process(0);
        h.Send(msg::kCountdownStart, 0);
        player.controlsLocked = false;
      }
    }
    queue->Process(0);
    EXPECT_EQ(std::count_if(h.messages.begin(), h.messages.end(),
                            [](const Message& m) { return m.id == msg::kRaceOver; }),
              1);
    for (int32_t n = 1; n <= 8; ++n) {
      const StuntPlayerRecord& r = *rules.StuntRecord(n);
      EXPECT_TRUE(r.IsFinished()) << n;
      for (int32_t round = 1; round <= rounds; ++round) out.scores.push_back(RoundScore(plan.kind, r.rounds[round - 1]));
    }
    // A high jumper's final score is his best height.
    const StuntRound* mine = rules.StuntRecord(1)->rounds;
    if (plan.kind == STUNT_HIGHJUMP) {
      EXPECT_FLOAT_EQ(data.postRace.StuntFinalScore[0],
                      std::max({mine[0].FloatScore, mine[1].FloatScore, mine[2].FloatScore}));
    }
    for (int32_t n = 1; n <= 8; ++n) {
      EXPECT_FLOAT_EQ(data.postRace.StuntFinalScore[n - 1], FinalStuntScore(*rules.StuntRecord(n))) << n;
      out.scores.push_back(data.postRace.StuntFinalScore[n - 1]);
      out.positions.push_back(data.postRace.PlayerPosition[n - 1]);
    }
    // Every place once, the greater score ahead.
    std::vector<int32_t> places = out.positions;
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (size_t a = 0; a < 8; ++a)
      for (size_t b = 0; b < 8; ++b)
        if (out.scores[8 * size_t(rounds) + a] > out.scores[8 * size_t(rounds) + b]) {
          EXPECT_LT(out.positions[a], out.positions[b]) << a << " " << b;
        }
    h.session->Stop();
    h.session->UnloadLevel();
    currentRules = nullptr;
  }
  queue->RemoveListener(&ToParticipant);
  GameRaceState::Release();
  GameRaceState::Install(nullptr);
  return out;
}

TEST(StuntEvent, AWholeHighJumpEventWithSevenSimulatedOpponentsPlaysTheSameForTheSameSeed) {
  const EventPlan plan{STUNT_HIGHJUMP, 3300, 150,
                       [](const StuntRound& mine) { EXPECT_GT(mine.FloatScore, 1.0f) << "the driver clears the bar"; },
                       9.5f, 1.5f};
  const EventOutcome first = RunEvent(plan, 2024);
  EXPECT_EQ(RunEvent(plan, 2024), first);
}

TEST(StuntEvent, AWholeCurlingEventPlacesTheStonesAndPlaysTheSameForTheSameSeed) {
  // Each round lands the driver on the target again, among the stones of
  // his earlier rounds, which the preparation put where they ended.
  const EventPlan plan{STUNT_CURLING, 3300, 150,
                       [](const StuntRound& mine) {
                         EXPECT_GE(mine.IntScore, 1) << "the driver ends on the target";
                         EXPECT_LE(mine.IntScore, 100);
                       },
                       100.0f, 10.0f};
  const EventOutcome first = RunEvent(plan, 7);
  EXPECT_EQ(RunEvent(plan, 7), first);
}


// The game's race state of a stunt race: the car steps step the props'
// recorder.
class StuntRaceState : public GameFlowRaceState {
 public:
  int32_t RulesKind() const override { return kRulesStunt; }
};

// The props' recorder keeping the listed bodies' poses at every frame it
// writes, and at every frame time it plays.
class PoseLog : public ObjectRecorder {
 public:
  struct Pose {
    Quaternion orientation;
    Vector3 position;
  };
  void Step(int32_t ms) override {
    const int32_t frames = FrameCount();
    ObjectRecorder::Step(ms);
    std::map<int32_t, std::vector<Pose>>* log = nullptr;
    if (GetKind() == kRecord && FrameCount() > frames) log = &recorded;
    if (GetKind() == kPlay && ms == CurrentFrameTime()) log = &played;
    if (!log) return;
    std::vector<Pose>& poses = (*log)[ms];
    poses.clear();
    for (int i = 0; i < SlotCount(); ++i) poses.push_back({Object(i).orientation, Object(i).Position()});
  }
  std::map<int32_t, std::vector<Pose>> recorded, played;
};

TEST(StuntEvent, ABowlingAttemptPlayedBackPutsThePinsAtFrameTimesWhereTheyWereRecorded) {
  RaceHarness h(VELVANE_DEMO_ARCHIVE, 1, [](int32_t n) { return std::make_unique<StuntPlayer>(n); });
  ScriptedPlayer& player = EnterStuntArena(h, STUNT_BOWLING, 3300, 60);
  GameRaceState::Release();
  GameRaceState::Install<StuntRaceState>();
  GameRaceState::Acquire();
  CarRecorders::Install<ReplayCarRecorders>();
  CarRecorders::Acquire();
  GameObjectRecorder::Install<PoseLog>();
  auto& log = static_cast<PoseLog&>(*GameObjectRecorder::Acquire());
  MessageQueue::Instance()->AddListener(&ToParticipant, 0xFFFFFFFFu, &player);
  RaceData data{};
  const RulesEnvironment env = StuntEnvironment(data, STUNT_BOWLING, 4242u);
  MersenneTwister::Program().Seed(1);
  {
    StuntRules rules(env);
    StartStuntRace(h, rules);
    ASSERT_EQ(log.SlotCount(), 10);
    EXPECT_EQ(log.GetKind(), ObjectRecorder::kRecord) << "as the cars at the start";
    bool over = false;
    for (int frame = 0; frame < 3000 && !over; ++frame) {
      h.Frame(10);
      rules.Update(h.session->raceTime);
      over = rules.IsAttemptOver();
    }
    ASSERT_TRUE(over);
    EXPECT_GT(PinsDown(1, 1, *rules.StuntRecord(1)), 0);

    // The replay (2002): the cars and the props play from the start.
    h.Send(msg::kReplayStart, 0);
    ASSERT_EQ(log.GetKind(), ObjectRecorder::kPlay);
    for (int frame = 0; frame < 3000 && h.session->raceTime <= log.LastFrameTime(); ++frame) h.Frame(10);

    // Within half a quantum of the recorded place per axis (the position's
    // levels over its range, with the float rounding of dequantising at
    // the range's end), and the direction's precision.
    ObjectKeyframePacked coder;
    float half[3];
    for (int a = 0; a < 3; ++a) {
      const Quantiser& q = coder.position.running[a];
      half[a] = 0.5f * (q.max - q.min) / float(q.Levels()) + 4.0f * 1.2e-7f * std::fmax(-q.min, q.max);
    }
    ASSERT_GT(log.recorded.size(), 20u);
    int moved = 0;
    for (const auto& [t, recorded] : log.recorded) {
      SCOPED_TRACE(t);
      ASSERT_EQ(log.played.count(t), 1u);
      const std::vector<PoseLog::Pose>& played = log.played[t];
      for (size_t i = 0; i < recorded.size(); ++i) {
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(played[i].position[a], recorded[i].position[a], half[a]) << "pin " << i;
        EXPECT_GT(std::fabs(played[i].orientation.Dot(recorded[i].orientation)), 0.9999f) << "pin " << i;
        moved += (recorded[i].position - log.recorded.begin()->second[i].position).Length() > 0.1f;
      }
    }
    EXPECT_GT(moved, 0) << "the pins fell in the recording";
    h.session->Stop();
    h.session->UnloadLevel();
    currentRules = nullptr;
  }
  MessageQueue::Instance()->RemoveListener(&ToParticipant);
  GameObjectRecorder::Release();
  GameObjectRecorder::Install(nullptr);
  CarRecorders::Release();
  CarRecorders::Install(nullptr);
  GameRaceState::Release();
  GameRaceState::Install(nullptr);
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// The simulated opponents' high jumps are drawn from the demo tables; a
// table in other units than the bar's metres gave them 40-86 m against
// the 3-9 m a thrown driver reaches. Over a spread of launches the best height
// the stunt physics gives is within reach of the strongest opponent's mean,
// and no opponent's success lies far above it.
TEST(StuntEvent, TheOpponentsHighJumpsFitWhatAThrowReaches) {
  float best = 0.0f;
  for (int32_t launchAt : {3300, 4000})
    for (int32_t hold : {60, 150, 300})
      best = std::max(best, RunAttempt(STUNT_HIGHJUMP, launchAt, hold).round.FloatScore);
  std::ifstream in(VELVANE_DEMO_SOURCE_DIR "database/Velvane2.lua");
  std::stringstream text;
  text << in.rdbuf();
  LoadDbSource(text.str().c_str());
  const PropertyDb* table = GetPropertyDb()->Table("Data.Stunt.Stunt[2]");
  ASSERT_NE(table, nullptr);
  EXPECT_GT(best, 5.0f);
  EXPECT_LE(table->GetFloat("Player1_Mean"), best);
  EXPECT_GE(table->GetFloat("Player7_Mean"), 0.25f * best);
  EXPECT_LE(table->GetFloat("MaxScoreSuccess"), 1.25f * best);
  EXPECT_LE(table->GetFloat("MaxScoreFailure"), table->GetFloat("MinScoreSuccess"));
  FreePropertyDb();
}

}  // namespace
}  // namespace vv::test
