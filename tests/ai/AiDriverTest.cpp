// The computer driver on the demo loop: its start, its laps and its
// driving states.

#include <gtest/gtest.h>

#include <vector>

#include "AiDriverTestSupport.h"
#include "core/MersenneTwister.h"

namespace vv::test {
namespace {

TEST_F(AiDriverTest, OneDriverLapsTheLoopThreeTimesWithoutAReset) {
  MersenneTwister::Program().Seed(7);
  AiPlayer& d = AddDriver(1);
  std::vector<int32_t> trace{AiPlayer::kParked, d.state};
  bool reset = false;
  int32_t clock = -3000;
  for (; clock < 300000 && d.lap < 3; clock += 20) {
    Frame(clock);
    if (d.state != trace.back()) trace.push_back(d.state);
    reset = reset || d.ghostActive;
  }
  EXPECT_GE(d.lap, 3);
  EXPECT_FALSE(reset);
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[0], AiPlayer::kParked);
  EXPECT_EQ(trace[1], AiPlayer::kStarting);
  EXPECT_EQ(trace[2], AiPlayer::kRacing);
  // Racing all the way once started.
  EXPECT_EQ(trace.size(), 3u);
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// Dropped from above the road while racing, the driver flies, then races
// on once its wheels touch.
TEST_F(AiDriverTest, AnAirborneStretchEndsBackInTheRace) {
  AiPlayer& d = AddDriver(1);
  PlaceOn(d, 3, 20.0f);
  d.car->Body().SetPosition(d.Position() + Vector3{0.0f, 3.0f, 0.0f});
  std::vector<int32_t> trace{d.state};
  for (int32_t clock = 20000; clock < 24000; clock += 20) {
    Frame(clock);
    if (d.state != trace.back()) trace.push_back(d.state);
  }
  EXPECT_EQ(trace, (std::vector<int32_t>{AiPlayer::kRacing, AiPlayer::kAirborne, AiPlayer::kRacing}));
  EXPECT_FALSE(d.ghostActive);
}

// Players 2 and 4 go at the signal; the others wait 0 ms or 64..1087 ms, as
// the program's generator draws it.
TEST_F(AiDriverTest, TheStartDelayIsDrawnExceptForPlayersTwoAndFour) {
  std::vector<std::unique_ptr<AiPlayer>> players;
  for (int n = 1; n <= 8; ++n) players.push_back(std::make_unique<AiPlayer>(n, 1, 0));
  int waited = 0, prompt = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    for (auto& p : players) {
      MersenneTwister::Program().Seed(seed);
      MersenneTwister copy = MersenneTwister::Program();
      p->ResetDrivingState();
      const uint32_t first = copy.Next();
      int32_t expected = 0;
      if ((first & 0xFF) < 128 && p->playerNumber != 2 && p->playerNumber != 4) expected = 64 + int32_t(copy.Next() & 0x3FF);
      EXPECT_EQ(p->startDelayMs, expected) << "player " << p->playerNumber << " seed " << seed;
      if (p->playerNumber == 2 || p->playerNumber == 4) {
        EXPECT_EQ(p->startDelayMs, 0);
      } else if (p->startDelayMs == 0) {
        ++prompt;
      } else {
        ++waited;
        EXPECT_GE(p->startDelayMs, 64);
        EXPECT_LE(p->startDelayMs, 1087);
      }
    }
  }
  EXPECT_GT(waited, 20);
  EXPECT_GT(prompt, 20);
}

// A driver whose delay is drawn leaves the start state only once the race
// clock passes it.
TEST_F(AiDriverTest, TheDriverLeavesTheGridAfterItsDelay) {
  AiPlayer& d = AddDriver(3);
  d.startDelayMs = 500;
  int32_t left = -1;
  for (int32_t clock = -100; clock < 1000 && left < 0; clock += 20) {
    Frame(clock);
    if (d.state == AiPlayer::kRacing) left = clock;
  }
  EXPECT_EQ(left, 520);
  EXPECT_EQ(d.behaviour.mode, AiBehaviour::kStart);
}

// The steering error: 0 with the target dead ahead, 3 at a right angle
// (the sign says the side), the controller's proportional part alone.
TEST_F(AiDriverTest, TheSteerErrorIsThreeTimesTheSineOfTheTargetsAngle) {
  AiPlayer& d = AddDriver(1);
  PlaceOn(d, 3, 10.0f);
  d.profiles[0].coefP = 1.0f;
  d.profiles[0].coefI = d.profiles[0].coefD = 0.0f;
  const Vector3 ahead = d.forward, side = d.side;
  const struct {
    Vector3 offset;
    float error;
  } cases[] = {
      {ahead * 20.0f, 0.0f},
      {side * 20.0f, 3.0f},
      {side * -20.0f, -3.0f},
      {(ahead + side) * 20.0f, 3.0f * 0.70710678f},
  };
  for (const auto& c : cases) {
    d.targetPoint = d.Position() + c.offset;
    d.controlBlock.steerCorrection = 0.0f;
    d.SteerToTarget(10);
    EXPECT_NEAR(d.controlBlock.steer, c.error, 1e-4f) << c.error;
  }
}

// The steering follows the mean of the last eight raw values at a rate that
// grows with the gap; throttle and brake are smoothed, and the countdown
// caps the throttle.
TEST_F(AiDriverTest, FilterControlsSmoothsAtItsRates) {
  AiPlayer d(1, 1, 0);
  const struct {
    float steer;  // held in all eight entries
    float step;   // the filtered steer's first move
  } cases[] = {
      {0.05f, 0.01f}, {0.1f, 0.01f}, {0.55f, 0.5f * 0.04528f + 0.01f}, {1.0f, 0.05528f}, {-1.0f, -0.05528f},
      {5.0f, 0.05528f},  // clamped to 1 first
  };
  for (const auto& c : cases) {
    d.controlBlock = AiPlayer::Controls{};
    std::fill(std::begin(d.controlBlock.steerHistory), std::end(d.controlBlock.steerHistory), std::clamp(c.steer, -1.0f, 1.0f));
    d.controlBlock.steer = c.steer;
    d.FilterControls();
    EXPECT_NEAR(d.controlBlock.filteredSteer, c.step, 1e-6f) << c.steer;
  }
  d.controlBlock = AiPlayer::Controls{};
  d.controlBlock.throttle = 1.0f;
  d.controlBlock.brake = 1.0f;
  d.FilterControls();
  EXPECT_FLOAT_EQ(d.controlBlock.filteredThrottle, 0.6f);
  EXPECT_FLOAT_EQ(d.controlBlock.filteredBrake, 0.75f);
  d.countdown = 100;
  d.controlBlock.throttle = 1.0f;
  d.FilterControls();
  EXPECT_FLOAT_EQ(d.controlBlock.throttle, 0.55f);
  EXPECT_FLOAT_EQ(d.controlBlock.filteredThrottle, 0.6f * 0.55f + 0.4f * 0.6f);
}

// The speed control brakes for a slow sector only when it is reached within
// the brake time; a limit of 1 km/h or less is none; with all three brake
// times equal the braking weight changes nothing.
TEST_F(AiDriverTest, SpeedControlBrakesOnlyForSectorsWithinTheBrakeTime) {
  AiPlayer& d = AddDriver(1);
  PlaceOn(d, 2, 30.0f);
  AiRoute& route = ai.ai->routes[0];
  for (AiSector& s : route.sectors) {
    s.cornerRadius = 1.0e6f;
    s.speedLimit = 0.0f;
  }
  AiProfile& p = d.profiles[0];
  p.neutralBrakeTime = 1.0f;
  p.minBrakeTime = 0.5f;
  p.maxBrakeTime = 2.0f;
  const float forward = std::fabs(d.car->Body().linearVelocity.Dot(d.forward));
  // The sector whose end lies `seconds` ahead at this speed.
  auto sectorAt = [&](float seconds) -> AiSector& {
    AiSector* s = d.CurrentSector();
    while (s->next->distance - d.lapDistance < forward * seconds) s = s->next;
    return *s;
  };
  auto brakeFor = [&](AiSector& slow, float radius, float limit, float weight) {
    const float keptRadius = slow.cornerRadius, keptLimit = slow.speedLimit;
    slow.cornerRadius = radius;
    slow.speedLimit = limit;
    d.behaviour.brakingWeight = weight;
    d.ControlSpeed();
    slow.cornerRadius = keptRadius;
    slow.speedLimit = keptLimit;
    return d.controlBlock.brake;
  };
  AiSector& near = sectorAt(0.6f);
  AiSector& far = sectorAt(1.6f);
  EXPECT_GT(brakeFor(near, 5.0f, 0.0f, 0.5f), 0.5f);
  EXPECT_EQ(brakeFor(far, 5.0f, 0.0f, 0.5f), 0.0f);   // beyond the neutral 1 s
  EXPECT_GT(brakeFor(far, 5.0f, 0.0f, 0.0f), 0.5f);   // a cautious driver looks 2 s ahead
  EXPECT_EQ(brakeFor(near, 5.0f, 0.0f, 1.0f), 0.0f);  // a bold one only 0.5 s
  EXPECT_EQ(brakeFor(near, 1.0e6f, 1.0f, 0.5f), 0.0f);
  EXPECT_GT(brakeFor(near, 1.0e6f, 20.0f, 0.5f), 0.5f);
  p.minBrakeTime = p.maxBrakeTime = p.neutralBrakeTime;
  for (float weight : {0.0f, 0.25f, 0.75f, 1.0f}) {
    EXPECT_EQ(brakeFor(near, 5.0f, 0.0f, weight), brakeFor(near, 5.0f, 0.0f, 0.5f)) << weight;
    EXPECT_EQ(brakeFor(far, 5.0f, 0.0f, weight), 0.0f) << weight;
  }
}

// Facing away from its target and nearly stopped, the driver backs up only
// with 1.5 units between its body and the border behind it.
TEST_F(AiDriverTest, CheckWallReversesOnlyWithRoomBehind) {
  AiPlayer& d = AddDriver(1);
  PlaceOn(d, 3, 0.0f);
  // Turned across the road, facing the right border.
  const AiSector& s = *d.CurrentSector();
  d.car->Teleport(s.racingLine + Vector3{0.0f, 0.5f, 0.0f}, AiPlayer::FacingAlong(-s.rightNormal), 0.0f);
  d.UpdateDistance();
  d.UpdateTrackPosition();
  // The target lies along the road, beside the car's heading.
  d.targetPoint = s.next->next->racingLine;
  const float halfWidth = d.car->collisionFull.halfExtents.x;
  const float halfLength = d.car->collisionFull.halfExtents.z;
  // The border behind the car faces along its heading.
  const bool leftBehind = d.forward.Dot(s.leftNormal) > 0.0f;
  const struct {
    float gap;
    bool reverses;
  } cases[] = {{0.5f, false}, {1.49f, false}, {1.5f, true}, {4.0f, true}};
  for (const auto& c : cases) {
    d.controlBlock = AiPlayer::Controls{};
    // The distance to that border that leaves `gap` behind the body.
    const Vector3& n = leftBehind ? s.leftNormal : s.rightNormal;
    const Matrix4& t = d.car->Body().transform;
    const float border = c.gap + std::fabs(n.Dot(t.Row(0))) * halfWidth + std::fabs(n.Dot(t.Row(2))) * halfLength;
    (leftBehind ? d.leftBorderDistance : d.rightBorderDistance) = border;
    d.CheckWall();
    EXPECT_EQ(d.controlBlock.reverse, c.reverses) << c.gap;
    if (c.reverses) {
      EXPECT_EQ(d.controlBlock.throttle, 0.3f);
      EXPECT_EQ(std::fabs(d.controlBlock.steer), 1.0f);
    }
  }
  // Once the target lies within 40 degrees ahead, the backing up ends.
  d.targetPoint = d.Position() + d.forward * 10.0f;
  d.CheckWall();
  EXPECT_FALSE(d.controlBlock.reverse);
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// A hit car's wobble by level and time left: first a jolt with no control,
// then a swerve, then a hard hold, back to the controller at the end.
TEST_F(AiDriverTest, TheDamageWobbleFollowsItsLevelAndTime) {
  AiPlayer& d = AddDriver(1);
  PlaceOn(d, 3, 10.0f);
  AiProfile& p = d.profiles[0];
  p.coefP = 0.5f;
  p.coefI = p.coefD = 0.0f;
  p.damageRecovery = 0.0f;  // the timer stands still
  d.targetPoint = d.Position() + (d.forward + d.side) * 20.0f;
  const float s = 3.0f * 0.70710678f;
  const struct {
    int level;
    float timer, steer, stored;
  } cases[] = {
      {1, 800.0f, 0.0f, s + 10.0f * std::sin(s)},
      {1, 500.0f, 0.5f * s, s},
      {2, 800.0f, 0.0f, s + 10.0f * std::sin(s)},
      {2, 500.0f, s * (s + 10.0f), s + 10.0f},
      {2, 200.0f, 0.5f * s, s},
      {3, 500.0f, s * (s + 10.0f), s + 10.0f},
      {3, 200.0f, s, s},
      {4, 500.0f, s * (s + 10.0f * std::sin(s)), s + 10.0f * std::sin(s)},
      {4, 100.0f, s * (s + 10.0f * std::sin(s)), s + 10.0f * std::sin(s)},
  };
  for (const auto& c : cases) {
    d.damageLevel = c.level;
    d.damageTimer = c.timer;
    d.controlBlock.steerCorrection = 0.0f;
    const int at = d.errorIndex;
    d.SteerToTarget(10);
    EXPECT_NEAR(d.controlBlock.steer, c.steer, 1e-3f) << c.level << " " << c.timer;
    EXPECT_NEAR(d.errorHistory[at], c.stored, 1e-3f) << c.level << " " << c.timer;
  }
  // The timer runs down by DamageRecovery a millisecond, and the level ends
  // with it.
  p.damageRecovery = 50.0f;
  d.damageLevel = 2;
  d.damageTimer = 400.0f;
  d.SteerToTarget(10);
  EXPECT_EQ(d.damageLevel, 0);
  EXPECT_EQ(d.damageTimer, 0.0f);
}

// The opponents' hits of the last frame, summed over the opponents and
// scaled by the profile's DamageReaction, choose the wobble's level: a
// driver hit hard enough swerves (before, it never reacted to a hit).
TEST_F(AiDriverTest, TheOpponentsHitsSetTheDamageLevel) {
  AiPlayer& d = AddDriver(1);
  PlaceOn(d, 3, 25.0f);
  AiPlayer::aiRace.rulesTime = 20000;
  d.targetPoint = d.Position() + d.forward * 20.0f;
  const struct {
    float reaction;
    std::vector<float> impacts;  // by opponent player numbers 2, 3, ...
    int level;
  } cases[] = {
      {1.0f, {}, 0},           {1.0f, {3.9f}, 0},       {1.0f, {4.5f}, 1},     {1.0f, {6.0f, 6.0f}, 2},
      {1.0f, {8.0f, 7.0f, 7.0f}, 3}, {1.0f, {31.0f}, 4}, {0.5f, {12.0f}, 1},  {0.0f, {50.0f}, 0},
  };
  for (const auto& c : cases) {
    d.damageLevel = 0;
    d.damageTimer = 0.0f;
    d.profiles[0].damageReaction = c.reaction;
    for (Player::OpponentContact& o : d.opponents) o.impactByOpponent = 0.0f;
    for (size_t k = 0; k < c.impacts.size(); ++k) d.opponents[k + 1].impactByOpponent = c.impacts[k];
    d.SteerToTarget(10);
    EXPECT_EQ(d.damageLevel, c.level) << c.reaction << " " << c.impacts.size();
    EXPECT_EQ(d.damageTimer > 0.0f, c.level > 0) << c.reaction << " " << c.impacts.size();
  }
  AiPlayer::aiRace = AiRace{};
}

}  // namespace
}  // namespace vv::test
