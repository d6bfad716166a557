// The computer driver's lanes: occupancy from the cars ahead and behind,
// the scan of the neighbours and the choice of a lane.

#include <gtest/gtest.h>

#include <memory>

#include "AiDriverTestSupport.h"
#include "physics/PhysicsWorld.h"

namespace vv::test {
namespace {

class AiLanes : public AiDriverTest {
 protected:
  void SetUp() override {
    AiDriverTest::SetUp();
    driver = &AddDriver(1);
    other = &AddDriver(2);
    PlaceOn(*driver, 3, 20.0f);
    PlaceOn(*other, 5, 16.0f);
    everyone = {driver, other};
    AiPlayer::aiRace.SetParticipants(everyone);
    driver->CurrentSector()->nextTurn = 0;
  }
  // The other car `ahead` units along the lap and `faster` quicker along
  // the track, at lateral fraction `lateral` (its edges 0.07 to each side).
  void Put(float ahead, float faster, float lateral) {
    other->SetSectors(driver->CurrentSector(), nullptr, driver->CurrentSector());
    other->lapDistance = driver->lapDistance + ahead;
    other->speedAlong = driver->speedAlong + faster;
    other->speedAcross = driver->speedAcross;
    other->travelDirection = driver->travelDirection;
    other->lateralFraction = lateral;
    other->leftCornerFraction = lateral - 0.07f;
    other->rightCornerFraction = lateral + 0.07f;
  }
  void Scan() {
    driver->lanes.Update(*driver);
  }
  float Choose(float lower, float upper, float line) {
    return driver->lanes.ChooseLane(*driver, lower, upper, driver->lateralFraction, line, driver->CurrentSector()->width);
  }

  AiPlayer* driver = nullptr;
  AiPlayer* other = nullptr;
  std::vector<Player*> everyone;
};

TEST_F(AiLanes, WithNoOtherCarEveryLaneIsFreeAndTheLineIsKept) {
  AiPlayer::aiRace.SetParticipants({});
  Scan();
  for (int k = 0; k < AiAvoidanceLanes::kLanes; ++k) {
    EXPECT_EQ(driver->lanes.score[k], 0.0f);
    EXPECT_EQ(driver->lanes.distanceAhead[k], 30.0f);
    EXPECT_EQ(driver->lanes.timeToClose[k], 2.0f);
  }
  EXPECT_EQ(Choose(0.1f, 0.9f, 0.3f), 0.3f);
  EXPECT_EQ(Choose(0.1f, 0.9f, 0.95f), 0.9f);  // into the window
  EXPECT_EQ(driver->lanes.closingFactor, 0.0f);
  EXPECT_EQ(driver->lanes.lookAheadLimit, 100.0f);
}

// 10 ahead and 4 slower: (10 - 3) / 5 = 1.4 s to close in its lanes, a
// closing factor of 1 - 0.7, and the look-ahead cut to the distance covered
// meanwhile.
TEST_F(AiLanes, ACarClosingInGivesItsLanesTheTimeToCloseAndTheClosingFactor) {
  Put(10.0f, -4.0f, driver->lateralFraction);
  Scan();
  const AiAvoidanceLanes& lanes = driver->lanes;
  const int first = int(std::floor(32.0f * other->leftCornerFraction + 0.5f));
  const int end = int(std::floor(32.0f * other->rightCornerFraction + 0.5f));
  for (int k = 0; k < AiAvoidanceLanes::kLanes; ++k) {
    const bool under = k >= first && k < end;
    EXPECT_FLOAT_EQ(lanes.timeToClose[k], under ? 1.4f : 2.0f) << k;
    EXPECT_NEAR(lanes.distanceAhead[k], under ? 10.0f : 30.0f, 1e-3f) << k;
    EXPECT_LT(lanes.score[k], under ? 0.0f : 1.0f) << k;  // closing: speed factor -1
    if (under) {
      EXPECT_FLOAT_EQ(lanes.score[k], -(40.0f - 10.0f) * 0.025f) << k;
    }
  }
  EXPECT_NEAR(lanes.closingFactor, 0.3f, 1e-6f);
  EXPECT_NEAR(lanes.lookAheadLimit, driver->speedAlong * 1.4f, 1e-4f);
  // A slower car within 15 raises the urge to overtake, a step a scan.
  EXPECT_NEAR(lanes.overtakeUrge, 0.01f, 1e-6f);
  // Its lanes are not free, so the line moves off it.
  const float chosen = Choose(0.0f, 1.0f, driver->lateralFraction);
  EXPECT_TRUE(chosen < other->leftCornerFraction || chosen > other->rightCornerFraction) << chosen;
}

// A car alongside on the left moves the left limit to its right edge: the
// window never reaches under it, whatever the line asks.
TEST_F(AiLanes, ACarAlongsideKeepsTheWindowOffIt) {
  driver->lateralFraction = 0.6f;
  driver->leftCornerFraction = 0.53f;
  driver->rightCornerFraction = 0.67f;
  Put(0.0f, 0.0f, 0.25f);
  Scan();
  EXPECT_FLOAT_EQ(driver->lanes.leftLimit, other->rightCornerFraction);
  EXPECT_EQ(driver->lanes.rightLimit, 1.0f);
  for (float line : {0.0f, 0.1f, 0.3f, 0.5f}) EXPECT_GE(Choose(0.0f, 1.0f, line), other->rightCornerFraction) << line;
  EXPECT_GE(driver->lanes.lower, other->rightCornerFraction);
}

// A car standing straight ahead (left on the grid) is passed on the side
// with more room, from afar: the window keeps the driver's whole width and
// a margin off it, so the lane chosen never clips it. It stays a standing
// car while the driver creeps up to it, and is one no more once it moves.
TEST_F(AiLanes, ACarStandingStraightAheadIsPassedOnTheWiderSideClearOfIt) {
  for (const float lateral : {0.3f, 0.7f}) {
    driver->lateralFraction = lateral;
    driver->leftCornerFraction = lateral - 0.07f;
    driver->rightCornerFraction = lateral + 0.07f;
    driver->speedAlong = 3.0f;
    driver->lanes.ResetSteeringState();
    Put(10.0f, -3.0f, lateral);
    Scan();
    const AiAvoidanceLanes& lanes = driver->lanes;
    EXPECT_TRUE(lanes.pathStanding) << lateral;
    const float chosen = Choose(0.0f, 1.0f, lateral);
    if (lateral < 0.5f) {
      EXPECT_FLOAT_EQ(lanes.leftLimit, other->rightCornerFraction);
      EXPECT_GE(chosen, other->rightCornerFraction + 0.07f);
    } else {
      EXPECT_FLOAT_EQ(lanes.rightLimit, other->leftCornerFraction);
      EXPECT_LE(chosen, other->leftCornerFraction - 0.07f);
    }
    EXPECT_TRUE(lanes.passRoom);
    // Creeping up to it at a walk.
    driver->speedAlong = 0.5f;
    Put(6.0f, -0.5f, lateral);
    Scan();
    EXPECT_TRUE(lanes.pathStanding) << lateral;
    // It drives off.
    Put(6.0f, 2.0f, lateral);
    Scan();
    EXPECT_FALSE(lanes.pathStanding) << lateral;
  }
}

// The search: towards the next turn first, the nearest lane of the best
// sum; with no next turn nothing is scored and the lowest lane's middle is
// the answer.
TEST_F(AiLanes, TheLaneSearchGoesTowardsTheTurn) {
  AiAvoidanceLanes& lanes = driver->lanes;
  AiPlayer::aiRace.SetParticipants({});
  auto jam = [&] {
    lanes.ClearLanes();
    for (int k = 0; k < AiAvoidanceLanes::kLanes; ++k) lanes.score[k] = 0.0f;
    for (int k = 10; k <= 20; ++k) {
      lanes.score[k] = -0.5f;
      lanes.distanceAhead[k] = 10.0f;
    }
  };
  driver->lateralFraction = 15.0f / 32.0f;  // lane 15, amid the jam
  const struct {
    int turn;
    float lower, upper;
    int lane;
  } cases[] = {{-1, 0.0f, 1.0f, 8}, {1, 0.0f, 1.0f, 22}, {0, 0.0f, 1.0f, 0}, {0, 0.25f, 1.0f, 8}, {1, 0.0f, 0.6f, 8}};
  for (const auto& c : cases) {
    jam();
    driver->CurrentSector()->nextTurn = c.turn;
    EXPECT_FLOAT_EQ(Choose(c.lower, c.upper, 15.0f / 32.0f), (float(c.lane) + 0.5f) / 32.0f) << c.turn << " " << c.lower;
  }
  EXPECT_EQ(lanes.LaneWindowSum(1, 10), -1.0f);
  EXPECT_EQ(lanes.LaneWindowSum(1, 0), 0.0f);
  EXPECT_FALSE(lanes.LaneIsFree(0, 31, 15.0f));
  EXPECT_TRUE(lanes.LaneIsFree(0, 9, 15.0f));
  EXPECT_TRUE(lanes.LaneIsFree(10, 20, 5.0f));  // the car is farther than that
}

// In a world's step the drivers share one look at the traffic, the first
// to read taking it for all; the next step, or another world whose steps
// count the same, looks again.
TEST_F(AiLanes, ALaterStepOrAnotherWorldLooksAtTheTrafficAgain) {
  const auto closing = [&] { return driver->lanes.OwnLanesTimeToClose(*driver); };
  auto world = std::make_unique<PhysicsWorld>();
  Put(10.0f, -4.0f, driver->lateralFraction);
  driver->UpdateLanes(*world, false);
  EXPECT_FLOAT_EQ(closing(), 1.4f);
  // Gone 50 ahead: in the same step the shared look still holds it.
  Put(50.0f, 4.0f, driver->lateralFraction);
  other->UpdateLanes(*world, false);
  driver->UpdateLanes(*world, false);
  EXPECT_FLOAT_EQ(closing(), 1.4f);
  ++world->stepsTaken;
  driver->UpdateLanes(*world, false);
  EXPECT_EQ(closing(), AiAvoidanceLanes::kNoClosing);
  // A new world at its first step, as the last one was once.
  Put(10.0f, -4.0f, driver->lateralFraction);
  world = std::make_unique<PhysicsWorld>();
  ++world->stepsTaken;
  driver->UpdateLanes(*world, false);
  EXPECT_FLOAT_EQ(closing(), 1.4f);
}

}  // namespace
}  // namespace vv::test
