// Stunt flights judged step by step against the demo arenas' targets (the
// reference body moved by hand), the props' preparation and animations,
// and the pins out of play.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CarTestSupport.h"
#include "DemoStuntArena.h"
#include "QuietGameSound.h"
#include "RulesFakes.h"
#include "game/GameMessages.h"
#include "game/rules/StuntJudging.h"
#include "game/rules/StuntRules.h"
#include "game/rules/StuntText.h"
#include "script/ScriptState.h"
#include "world/DynamicObject.h"
#include "world/ParticleSystem.h"

namespace vv::test {
namespace {

// The targets of the demo stunt arena of the kind, read from the file the
// data tool writes.
StuntTargets DemoArenaTargets(int32_t kind) {
  demo::DemoTrack track;
  track.source.stunt = StuntArena(kind);
  std::string text, error;
  EXPECT_TRUE(demo::DemoStuntDummyText(track, text, error)) << error;
  ScriptState state("dummies");
  EXPECT_EQ(state.RunBuffer(text.data(), text.size(), "dummies.qed"), kScriptOk);
  const StuntDummies dummies = ReadStuntDummies(state.State());
  StuntTargets targets = BuildStuntTargets(kind, dummies);
  EXPECT_TRUE(dummies.Missing().empty()) << dummies.Missing().front();
  return targets;
}

class StuntFlightTest : public RulesTest {
 protected:
  StuntRules& Stunt(int32_t kind) {
    AddParticipants({PLAYERTYPE_LOCAL});
    P(1).hasHud = true;
    race.stuntType = kind;
    race.rulesKind = GR_STUNT;
    RulesEnvironment env = Env();
    env.stuntSeed = [] { return 77u; };
    auto& rules = static_cast<StuntRules&>(*CreateRules(0, env));
    rules.Begin(1, 0);
    rules.Reset();
    rules.HandleMessage(Msg(msg::kRaceStart));
    rules.Targets() = DemoArenaTargets(kind);
    rules.PropsNeedReset = 0;
    rules.MarkStarted();
    return rules;
  }
  static Message Msg(int32_t id) {
    Message m;
    m.id = id;
    return m;
  }
  StuntPlayerRecord& R() { return *static_cast<StuntRules*>(currentRules)->StuntRecord(1); }
  // Steps of 10 ms through the points, from car time `t`.
  int32_t Fly(std::initializer_list<Vector3> points, int32_t t = 1000, float verticalSpeed = 0.0f) {
    for (const Vector3& p : points) {
      R().JudgeFlight(p, verticalSpeed, t, 10);
      t += 10;
    }
    return t;
  }
  // A one-line message is the centre message's second line.
  std::u16string LastLine() { return P(1).hud.centre.empty() ? u"" : P(1).hud.centre.back().second; }
};

TEST_F(StuntFlightTest, HighJumpScoresTheHeightAtTheBarAndNothingAtRest) {
  // The demo bar stands across x = 15 on the floor.
  struct Case {
    const char* what;
    std::vector<Vector3> points;
    bool finished;
    float score;
  };
  const Case cases[] = {
      {"crossing at 2.5 m", {{19, 3, 0}, {16, 2.5f, 0}, {14, 2.5f, 0}}, true, 2.5f},
      {"crossing at the step's end", {{17, 2, 0}, {15, 2, 0}}, true, 2.0f},
      {"stopping short", {{19, 3, 0}, {17, 3, 0}}, false, 3.0f},
      {"the first step already beyond", {{14, 3, 0}, {12, 3, 0}}, false, 3.0f},
      {"flying back over it", {{13, 2, 0}, {17, 2, 0}}, true, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StuntRules& rules = Stunt(STUNT_HIGHJUMP);
    int32_t t = 1000;
    for (const Vector3& p : c.points) t = Fly({p}, t);
    EXPECT_EQ(R().Current().RoundFinished, c.finished ? 1 : 0);
    EXPECT_NEAR(R().Current().FloatScore, c.score, 1e-4f);
    (void)rules;
    TearDown();
    SetUp();
  }
}

// The crowd judges a high jump by the height at the bar in metres: with
// limits meant for another scale (30 and 70) even the best throw, about 8
// metres, was booed.
TEST_F(StuntFlightTest, TheCrowdCheersAGoodHighJumpAndBoosAPoorOne) {
  struct Case {
    float height;
    int32_t reaction;
  };
  const Case cases[] = {{1.5f, msg::kCrowdPoor},  {3.0f, msg::kCrowdPoor},   {4.5f, msg::kCrowdGood},
                        {6.5f, msg::kCrowdGood},  {7.0f, msg::kCrowdStrong}, {8.2f, msg::kCrowdStrong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    Stunt(STUNT_HIGHJUMP);
    seen.clear();
    Fly({{17, c.height, 0}, {13, c.height, 0}});
    ASSERT_EQ(R().Current().RoundFinished, 1);
    queue.Process(0);
    for (int32_t id : {msg::kCrowdPoor, msg::kCrowdGood, msg::kCrowdStrong})
      EXPECT_EQ(Count(id), id == c.reaction ? 1 : 0) << id;
    TearDown();
    SetUp();
  }
}

TEST_F(StuntFlightTest, RestAndFallEndTheAttempt) {
  StuntRules& rules = Stunt(STUNT_HIGHJUMP);
  // At rest short of the bar: over once more than 2000 ms have passed
  // within a metre, and a rest scores nothing.
  int32_t t = Fly({{20, 1, 0}, {20.2f, 1, 0}}, 1000);
  for (; t <= 3010; t += 10) {
    R().JudgeFlight({20.3f, 1, 0}, 0.0f, t, 10);
    ASSERT_EQ(R().Current().RoundFinished, 0) << t;
  }
  R().JudgeFlight({20.3f, 1, 0}, 0.0f, 3020, 10);
  EXPECT_EQ(R().Current().RoundFinished, 1);
  EXPECT_EQ(R().Current().FloatScore, 0.0f);
  EXPECT_EQ(rules.RoundEndTime, 3020 + rules.Settings().RoundEndDelay);

  // Every kind: a fall out of the world.
  for (int32_t kind : {int32_t(STUNT_BREAKDOWN), int32_t(STUNT_SOCCER), int32_t(STUNT_BOWLING)}) {
    TearDown();
    SetUp();
    Stunt(kind);
    Fly({{10, 1, 0}, {10, -19, 0}});
    EXPECT_EQ(R().Current().RoundFinished, 0) << kind;
    Fly({{10, -20.5f, 0}}, 2000);
    EXPECT_EQ(R().Current().RoundFinished, 1) << kind;
  }
}

TEST_F(StuntFlightTest, ARingPassedTwiceScoresOnce) {
  Stunt(STUNT_RINGOFFIRE);
  race.playerInfo[0].Type = PLAYERTYPE_LOCAL;
  // Ring a: centre (18, 3, 0), radius 2, facing along x. Through it 0.5 m
  // from its centre, back again, and through again.
  Fly({{20, 3.5f, 0}, {16, 3.5f, 0}, {20, 3.5f, 0}, {16, 3.5f, 0}});
  queue.Process(0);
  const StuntRound& round = R().Current();
  EXPECT_EQ(round.ringPassed[0], 1);
  const int32_t points = RingPoints(0.5f, 2.0f, R().Stunt().Settings());
  EXPECT_EQ(round.IntScore, points);
  EXPECT_EQ(Count(msg::kRingPassed), 1);
  EXPECT_EQ(Count(msg::kCrowdStrong), 1);
  // Ring b (14, 3.5, 0) next: counted as the second ring of the round.
  Fly({{15, 3.6f, 0}, {13, 3.6f, 0}}, 2000);
  EXPECT_EQ(CountRingsPassed(1, R()), 2);
  EXPECT_EQ(P(1).hud.centre.back().second.substr(0, 2), u"2 ");
}

// Into the water below the rings: the cooling bonus once a round, and
// steam rising where he went in for as long as its hiss lasts (35 ms: four
// steps of 10 ms), seen by the views that see the place.
TEST_F(StuntFlightTest, SteamRisesWhereTheDriverWentInForAsLongAsItsHiss) {
  struct Hiss : QuietGameSound {
    int32_t StuntSoundLengthMs(int32_t message) const override { return message == msg::kSteam ? 35 : 0; }
  } hiss;
  gameSound = &hiss;
  Stunt(STUNT_RINGOFFIRE);
  // The particles' effect tables come from the demo database.
  LoadDemoDatabase();
  auto particles = std::make_unique<Acquired<ParticleSystem>>();
  ParticleView& view = (*particles)->MutableView(0);
  view.cameraPosition = {30, 5, -20};
  view.farSquared = 200 * 200;
  view.screenSizeFactor = 1000;
  const int32_t bonus = R().Stunt().Settings().RingOfFireCooldownBonus;
  // The bonus comes with the step after the first point below half a metre.
  int32_t t = Fly({{30, 1, 0}, {30, -0.4f, 0}, {30, -0.6f, 0}});
  EXPECT_EQ(R().Current().steamBonus, 0);
  EXPECT_EQ(view.billboardCount, 0u);
  t = Fly({{30, -0.7f, 0}}, t);
  EXPECT_EQ(R().Current().steamBonus, 1);
  EXPECT_EQ(R().Current().IntScore, bonus);
  EXPECT_EQ(R().steamTimeLeft, 25);
  t = Fly({{30, -0.8f, 0}, {30, -0.9f, 0}, {30, -1.0f, 0}, {30, -1.1f, 0}, {30, -1.2f, 0}}, t);
  EXPECT_EQ(R().steamTimeLeft, 0);
  ASSERT_EQ(view.billboardCount, 4u);
  for (uint32_t i = 0; i < view.billboardCount; ++i) {
    // At the steam's place, not where the driver sinks to.
    EXPECT_NEAR(view.front[i].position.x, 30.0f, 0.1f);
    EXPECT_NEAR(view.front[i].position.y, -0.6f, 0.1f);
  }
  queue.Process(0);
  EXPECT_EQ(Count(msg::kSteam), 1);
  EXPECT_EQ(R().Current().IntScore, bonus);
  particles.reset();
  FreePropertyDb();
  gameSound = nullptr;
}

TEST_F(StuntFlightTest, ABasketScoredEarlierInTheEventGivesNothing) {
  StuntRules& rules = Stunt(STUNT_BASKETBALL);
  // Basket 'a' 01: centre (-12, 6, 0), radius 0.8, facing up; dropped
  // through from above.
  Fly({{-12, 7, 0}, {-12, 5.5f, 0}}, 1000, -4.0f);
  queue.Process(0);
  EXPECT_EQ(R().Current().basket, 1);
  EXPECT_EQ(R().Current().IntScore, 10);
  EXPECT_EQ(R().basketScored[0], 1);
  EXPECT_EQ(rules.GoalCameraPending, 1);

  // The next round: the same basket again.
  rules.Round = 2;
  R().ResetFlight();
  seen.clear();
  Fly({{-12, 7, 0}, {-12, 5.5f, 0}}, 3000, -4.0f);
  queue.Process(0);
  EXPECT_EQ(R().Current().basket, 0);
  EXPECT_EQ(R().Current().IntScore, 0);
  EXPECT_EQ(Count(msg::kCrowdPoor), 1);
  EXPECT_EQ(LastLine(), GameRules::Phrase(2009));
}

TEST_F(StuntFlightTest, SoccerCornersPayTheirPointsOnceAndTheBaseAfter) {
  StuntRules& rules = Stunt(STUNT_SOCCER);
  const StuntSettings& s = rules.Settings();
  // The goal mouth at x = -32 from z -4 to 4, crossbar 2.5 m; corner 3
  // (bottom left) at (-32, 0, -4).
  Fly({{-30, 0.5f, -3.5f}, {-34, 0.5f, -3.5f}});
  EXPECT_EQ(R().Current().IntScore, s.SoccerPoints[2]);
  EXPECT_EQ(R().cornerScored[2], 1);
  EXPECT_NEAR(R().Current().goalPosition[0], 0.5f / 8.0f, 1e-4f);
  EXPECT_NEAR(R().Current().goalPosition[1], 2.0f / 2.5f, 1e-4f);

  rules.Round = 2;
  R().ResetFlight();
  Fly({{-30, 0.5f, -3.5f}, {-34, 0.5f, -3.5f}}, 3000);
  EXPECT_EQ(R().Current().IntScore, s.SoccerPoints[4]);

  // Over the crossbar: no goal.
  rules.Round = 3;
  R().ResetFlight();
  seen.clear();
  Fly({{-30, 3, 0}, {-34, 3, 0}}, 5000);
  queue.Process(0);
  EXPECT_EQ(R().Current().IntScore, 0);
  EXPECT_EQ(Count(msg::kCrowdPoor), 1);
}

TEST_F(StuntFlightTest, AFieldGoalScoresThePassingTimeAndNothingFromBehindTheLine) {
  StuntRules& rules = Stunt(STUNT_FIELDGOAL);
  // Posts at x = -30 from z -4 to 4, crossbar 3 m.
  rules.raceTime = 4567;
  // The first judged step is the launch point, 49 m before the line.
  Fly({{20, 2, 0}, {19, 2, 0}, {-28, 4, 0}, {-31, 4, 0}});
  EXPECT_EQ(R().Current().RoundFinished, 1);
  EXPECT_EQ(R().Current().IntScore, 4560);
  EXPECT_NEAR(R().Current().FloatScore, 49.0f, 1e-4f);

  // Launched beyond the line and flying back through: good, but scores 0.
  rules.Round = 2;
  R().ResetFlight();
  Fly({{-40, 4, 0}, {-39, 4, 0}, {-31, 4, 0}, {-28, 4, 0}}, 3000);
  EXPECT_EQ(R().Current().RoundFinished, 1);
  EXPECT_EQ(R().Current().IntScore, 0);

  // Wide of the posts.
  rules.Round = 3;
  R().ResetFlight();
  Fly({{20, 2, 6}, {19, 2, 6}, {-28, 4, 6}, {-31, 4, 6}}, 5000);
  EXPECT_EQ(R().Current().RoundFinished, 1);
  EXPECT_EQ(R().Current().IntScore, 0);
}

TEST_F(StuntFlightTest, SkiJumpMeasuresInsideTheZoneUntilTheLanding) {
  Stunt(STUNT_SKIJUMP);
  Fly({{10, 3, 0}, {-12.5f, 2, 0}});
  EXPECT_NEAR(R().Current().FloatScore, 12.5f, 1e-4f);
  Fly({{-14, 1, 12}}, 2000);  // beside the zone
  EXPECT_EQ(R().Current().FloatScore, 0.0f);
  Fly({{-20, 0.5f, 0}}, 2010);
  R().TargetHit = 1;  // landed
  Fly({{-30, 0.5f, 0}}, 2020);
  EXPECT_NEAR(R().Current().FloatScore, 20.0f, 1e-4f);
}

// Bowling pins as props: registered by name, knocked pins leave the lane
// before the next ball, and pins out of play never count again.
TEST_F(StuntFlightTest, PinsKnockedByTheFirstBallAreOutOfPlayForTheSecond) {
  StuntRules& rules = Stunt(STUNT_BOWLING);
  DynamicObject pins[10];
  const auto stand = [](DynamicObject& pin, float x) {
    Matrix4 m = Matrix4::Identity();
    m.SetRow(0, {0, 1, 0});
    m.SetRow(1, {-1, 0, 0});
    m.SetTranslation({x, 0.6f, 0});
    pin.body.transform = m;
    pin.body.flags |= kBodyReportWake;
  };
  for (int k = 0; k < 10; ++k) {
    stand(pins[k], -8.0f - float(k));
    rules.RegisterStuntProp(k < 9 ? "bowling_pin_0" + std::to_string(k + 1) : "bowling_pin_10", pins[k]);
    EXPECT_EQ(pins[k].body.contactKind, 354 + k);
  }
  rules.RegisterStuntProp("crate1", pins[0]);
  EXPECT_EQ(pins[0].body.contactKind, 354);

  // Ball 1 tips pins 1..3 over.
  for (int k = 0; k < 3; ++k) pins[k].body.transform.SetRow(0, {1, 0, 0});
  rules.JudgePinProps();
  EXPECT_EQ(PinsDown(1, 1, R()), 3);
  R().EndAttempt(2000);
  EXPECT_TRUE(rules.HasAnotherAttempt());

  // Ball 2: the session put every pin back up; the three leave the lane.
  rules.HandleMessage(Msg(msg::kSamePlayerAgain));
  rules.HandleMessage(Msg(msg::kTurnRestart));
  for (int k = 0; k < 10; ++k) stand(pins[k], -8.0f - float(k));
  rules.PreparePropsForAttempt();
  EXPECT_EQ(rules.PropsNeedReset, 0);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(pins[k].body.Position().y, k < 3 ? -21.0f : 0.6f) << k;
  // Lying below the world, tipped or not, they are not down again.
  for (int k = 0; k < 3; ++k) pins[k].body.transform.SetRow(0, {1, 0, 0});
  pins[5].body.transform.SetRow(0, {0, 0, 1});
  rules.JudgePinProps();
  EXPECT_EQ(PinsDown(1, 2, R()), 1);
  int32_t standing[10];
  const float heights[10] = {-21, -21, -21, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f};
  EXPECT_EQ(PinsStanding(R(), heights, standing), 6);
}

TEST_F(StuntFlightTest, HoopsTurnUprightInAThirdOfASecondUnlessScored) {
  StuntRules& rules = Stunt(STUNT_BASKETBALL);
  DynamicObject hoops[2];
  const char* names[2] = {"dyn_basketball_a_01", "dyn_basketball_b_01"};
  for (int k = 0; k < 2; ++k) {
    hoops[k].body.transform = Matrix4::Identity();
    hoops[k].body.flags |= kBodyReportWake;
    rules.RegisterStuntProp(names[k], hoops[k]);
  }
  R().basketScored[1] = 1;
  rules.PropsNeedReset = 1;
  rules.Update(1000);  // prepares: both upside down, the turn starts 500 ms on
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(hoops[k].body.transform.Row(1).y, -1.0f, 1e-5f) << k;
  rules.AnimateBaskets(1500 + 1000 / 6);  // halfway
  EXPECT_NEAR(hoops[0].body.transform.Row(1).y, 0.0f, 0.01f);
  rules.AnimateBaskets(1500 + 334);
  EXPECT_NEAR(hoops[0].body.transform.Row(1).y, 1.0f, 1e-5f);
  EXPECT_EQ(rules.basketDone[0], 1);
  EXPECT_NEAR(hoops[1].body.transform.Row(1).y, -1.0f, 1e-5f);
}

}  // namespace
}  // namespace vv::test
