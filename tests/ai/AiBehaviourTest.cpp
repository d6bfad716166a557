// The computer driver's behaviour: the start mode's length, the look-ahead,
// the choice of overtaking, the nitro decision and the derby's targets.

#include <gtest/gtest.h>

#include "AiDriverTestSupport.h"
#include "core/MersenneTwister.h"

namespace vv::test {
namespace {

class AiBehaviourTest : public AiDriverTest {
 protected:
  void SetUp() override {
    AiDriverTest::SetUp();
    driver = &AddDriver(1);
    everyone = {driver};
    AiPlayer::aiRace.SetParticipants(everyone);
  }
  // A main-route sector on a straight, with straights after it.
  int Straight() {
    for (const AiSector& s : ai.ai->routes[0].sectors)
      if (s.turnDirection == 0 && s.next->turnDirection == 0 && s.next->next->turnDirection == 0 && s.routeEntry == false &&
          !s.twin)
        return s.index;
    ADD_FAILURE() << "no straight";
    return 0;
  }

  AiPlayer* driver = nullptr;
  std::vector<Player*> everyone;
};

// The start mode lasts its drawn 2000..3023 ms, unless the next corner turns
// the other way from the sector the start began in.
TEST_F(AiBehaviourTest, TheStartModeLastsItsDrawnTimeUnlessTheNextCornerTurnsAway) {
  PlaceOn(*driver, Straight(), 0.0f);
  AiBehaviour& b = driver->behaviour;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    MersenneTwister::Program().Seed(seed);
    MersenneTwister copy = MersenneTwister::Program();
    const int32_t duration = 2000 + int32_t(copy.Next() & 0x3FF);
    b.mode = AiBehaviour::kNone;
    b.Switch(AiBehaviour::kStart);
    ASSERT_EQ(b.modeDuration, duration);
    int32_t elapsed = 0;
    while (b.mode == AiBehaviour::kStart && elapsed < 4000) {
      b.Step(10);
      elapsed += 10;
    }
    EXPECT_GE(elapsed, duration) << seed;
    EXPECT_LT(elapsed, duration + 10) << seed;
    EXPECT_GE(elapsed, 2000);
    EXPECT_LE(elapsed, 3030);
  }
  // The next sector turns: the start ends at once.
  AiSector& next = *driver->CurrentSector()->next;
  next.turnDirection = -1;
  b.mode = AiBehaviour::kNone;
  b.Switch(AiBehaviour::kStart);
  b.Step(10);
  EXPECT_EQ(b.mode, AiBehaviour::kFollow);
  // A start that began in that same turn keeps going.
  driver->CurrentSector()->turnDirection = -1;
  b.mode = AiBehaviour::kNone;
  b.Switch(AiBehaviour::kStart);
  EXPECT_EQ(b.startTurn, -1);
  b.Step(10);
  EXPECT_EQ(b.mode, AiBehaviour::kStart);
}

// Overtaking starts only when the urge passes 1 - OvertakeAggression: never
// with no aggression at all.
TEST_F(AiBehaviourTest, OvertakingNeedsTheUrgeAboveOneLessTheAggression) {
  PlaceOn(*driver, Straight(), 15.0f);
  AiBehaviour& b = driver->behaviour;
  const struct {
    float aggression, urge;
    int32_t mode;
  } cases[] = {
      {0.0f, 1.0f, AiBehaviour::kFollow},  {0.0f, 0.5f, AiBehaviour::kFollow},
      {0.3f, 0.7f, AiBehaviour::kFollow},  {0.3f, 0.71f, AiBehaviour::kOvertake},
      {1.0f, 0.01f, AiBehaviour::kOvertake}, {1.0f, 0.0f, AiBehaviour::kFollow},
  };
  for (const auto& c : cases) {
    b.mode = AiBehaviour::kFollow;
    driver->profiles[0].overtakeAggression = c.aggression;
    driver->profiles[0].blockAggression = driver->profiles[0].bumpAggression = 0.0f;
    driver->lanes.overtakeUrge = c.urge;
    b.ChooseMode();
    EXPECT_EQ(b.mode, c.mode) << c.aggression << " " << c.urge;
  }
  // Overtaking ends once the urge is gone.
  driver->lanes.overtakeUrge = 0.0f;
  b.mode = AiBehaviour::kOvertake;
  b.ChooseMode();
  EXPECT_EQ(b.mode, AiBehaviour::kFollow);
}

// No nitro within NitroScan sectors of a corner tighter than 80 (when the
// nitro does not regenerate), nor in the last tenth of the race.
TEST_F(AiBehaviourTest, NoNitroNearATightCornerNorOnTheRunToTheFlag) {
  const int at = Straight();
  AiPlayer::aiRace.laps = 2;
  AiBehaviour& b = driver->behaviour;
  driver->profiles[0].nitroUsage = 1.0f;  // fires whenever it may
  driver->profiles[0].nitroScan = 4;
  driver->nitroRegenerates = false;
  for (AiSector& s : ai.ai->routes[0].sectors) s.cornerMinRadius = 1000.0f;
  auto fires = [&](int cornerAhead, float raceShare) {
    PlaceOn(*driver, at, 32.0f);
    driver->car->controls.brake = 0.0f;
    const int here = driver->CurrentSector()->index;
    AiSector* corner = cornerAhead >= 0 ? ai.Sector(0, here + cornerAhead) : nullptr;
    if (corner) corner->cornerMinRadius = 60.0f;
    driver->raceDistance = raceShare * 2.0f * ai.ai->lapLength;
    b.mode = AiBehaviour::kFollow;
    b.nitroCooldown = 0.0f;
    b.nitroFired = false;
    driver->nitroRequest = false;
    b.DecideNitro();
    if (corner) corner->cornerMinRadius = 1000.0f;
    return driver->nitroRequest;
  };
  EXPECT_TRUE(fires(-1, 0.5f));
  EXPECT_FALSE(fires(0, 0.5f));
  EXPECT_FALSE(fires(3, 0.5f));
  EXPECT_TRUE(fires(4, 0.5f));
  EXPECT_TRUE(fires(-1, 0.89f));
  EXPECT_FALSE(fires(-1, 0.91f));
  // With regenerating nitro the corners do not matter.
  driver->nitroRegenerates = true;
  EXPECT_TRUE(fires(0, 0.5f));
}

// A derby target farther from the world origin than the arena radius - 2 is
// dropped and a new one chosen.
TEST_F(AiBehaviourTest, ADerbyTargetOutsideTheArenaIsDropped) {
  AiPlayer& far = AddDriver(2);
  AiPlayer& near = AddDriver(3);
  everyone = {driver, &far, &near};
  AiPlayer::aiRace.SetParticipants(everyone);
  PlaceOn(*driver, Straight(), 10.0f);
  PlaceOn(far, Straight() + 5, 10.0f);
  const float farFromOrigin = far.Position().Length();
  AiBehaviour& b = driver->behaviour;
  for (float radius : {farFromOrigin + 10.0f, farFromOrigin - 1.0f}) {
    ai.ai->arenaRadius = radius;
    b.mode = AiBehaviour::kDerbyAttack;
    b.targetCar = &far;
    b.timeInMode = 100;
    b.modeDuration = 8000;
    b.StepDerbyAttack();
    if (radius > farFromOrigin + 2.0f) {
      EXPECT_EQ(b.modeDuration, 8000);  // kept
    } else {
      EXPECT_EQ(b.modeDuration, 100 + 8000);  // chosen anew
    }
  }
}

// The look-ahead: along a straight the view reaches its distance; where the
// racing line bends out of sight it ends short.
TEST_F(AiBehaviourTest, TheLookAheadEndsWhereTheLineLeavesTheView) {
  const int at = Straight();
  PlaceOn(*driver, at, 20.0f);
  float width = 0.0f, fraction = 0.0f;
  const AiSector* s = driver->behaviour.LookAhead(30.0f, width, fraction);
  const float lap = ai.ai->lapLength;
  auto along = [&](const AiSector* x, float f) {
    return std::fmod(x->distance + f * x->length - driver->CurrentSector()->distance - driver->sectorDistance + lap, lap);
  };
  EXPECT_NEAR(along(s, fraction), 30.0f, 1.0f);
  EXPECT_GT(width, 0.0f);
  // Round the loop's wide half circle the view goes on; round a tight one
  // the inner border hides the line.
  s = driver->behaviour.LookAhead(300.0f, width, fraction);
  EXPECT_NEAR(along(s, fraction), 300.0f, 1.0f);
  for (AiSector& x : ai.ai->routes[0].sectors) {
    if (x.cornerRadius < 150.0f) {
      x.cornerRadius = 50.0f;
      x.turnDirection = -1;
    }
  }
  s = driver->behaviour.LookAhead(300.0f, width, fraction);
  EXPECT_LT(along(s, fraction), 250.0f);
  EXPECT_GT(along(s, fraction), 150.0f);  // beyond the straight
}

}  // namespace
}  // namespace vv::test
