// The computer driver's decisions in isolation: junctions, the reset to the
// track, its messages, its profiles and the throttle limit after leaving
// the route.

#include <gtest/gtest.h>

#include "AiDriverTestSupport.h"
#include "ai/AiDrivers.h"
#include "core/Message.h"
#include "core/MersenneTwister.h"
#include "core/PropertyDb.h"

namespace vv::test {
namespace {

class AiJunction : public AiDriverTest {
 protected:
  void SetUp() override {
    AiDriverTest::SetUp();
    driver = &AddDriver(1);
    alternative = &ai.ai->routes[1];
    junction = alternative->sectors[0].twin;
    ASSERT_TRUE(junction);
    // LookAheadMax 40 looks 2 + round(2) = 4 sectors ahead.
    driver->profiles[0].lookAheadMax = 40.0f;
    alternative->minimumSpeed = alternative->maximumSpeed = 0.0f;
    alternative->carsOnRoute = 0;
    alternative->maximumCars = 2;
  }
  // The decision as the driver comes within sight of the junction, with
  // the next draw of the program's generator known.
  bool Decide(float threshold, float useAltRoute, float* draw = nullptr) {
    driver->profiles[0].useAltRoute = useAltRoute;
    alternative->takeThreshold = threshold;
    driver->junctionCheckSector = driver->junctionSector = nullptr;
    driver->takeJunction = false;
    AiSector* before = ai.Sector(0, junction->index - 4);
    driver->SetSectors(before, nullptr, before);
    MersenneTwister copy = MersenneTwister::Program();
    if (draw) *draw = copy.NextUniform();
    driver->ChooseJunction();
    EXPECT_EQ(driver->junctionSector, junction);
    return driver->takeJunction;
  }

  AiPlayer* driver = nullptr;
  AiRoute* alternative = nullptr;
  AiSector* junction = nullptr;
};

TEST_F(AiJunction, AThresholdOfExactlyOneHalfTakesTheFirstRule) {
  MersenneTwister::Program().Seed(11);
  for (int i = 0; i < 20; ++i) {
    float u = 0.0f;
    // First rule: u x 0.5 < 0.01; the second would take it whenever u > 0.
    bool taken = Decide(0.5f, 0.01f, &u);
    EXPECT_EQ(taken, u * 0.5f < 0.01f) << u;
    EXPECT_TRUE(Decide(0.5f, 0.6f));
    // Above one half: u x UseAltRoute > (p - 0.5) x 2.
    taken = Decide(0.75f, 0.8f, &u);
    EXPECT_EQ(taken, u * 0.8f > 0.5f) << u;
  }
}

TEST_F(AiJunction, NoUseOfAlternativeRoutesNeverTakesOne) {
  MersenneTwister::Program().Seed(12);
  for (int i = 0; i < 20; ++i)
    for (float threshold : {0.0f, 0.3f, 0.5f, 0.6f, 1.0f}) EXPECT_FALSE(Decide(threshold, 0.0f)) << threshold;
}

TEST_F(AiJunction, KindTwoWaitsForTheHumansAndTheCarLimitHolds) {
  alternative->kind = 2;
  EXPECT_FALSE(Decide(0.3f, 1.0f));
  const int half = alternative->SectorCount() / 2;
  for (int i = 0; i < half; ++i) alternative->sectors[size_t(i)].visited = true;
  EXPECT_FALSE(Decide(0.3f, 1.0f));  // half is not most
  alternative->sectors[size_t(half)].visited = true;
  EXPECT_TRUE(Decide(0.3f, 1.0f));
  alternative->carsOnRoute = 2;
  EXPECT_FALSE(Decide(0.3f, 1.0f));
  alternative->carsOnRoute = 1;
  EXPECT_TRUE(Decide(0.3f, 1.0f));
  // Speed limits of the route in km/h: the car stands here.
  alternative->minimumSpeed = 10.0f;
  EXPECT_FALSE(Decide(0.3f, 1.0f));
}

TEST_F(AiJunction, ATakenJunctionMovesTheDriverOntoTheAlternative) {
  ASSERT_TRUE(Decide(0.3f, 1.0f));
  driver->SetSectors(junction, junction->previous, junction);
  driver->ChooseJunction();
  EXPECT_EQ(driver->CurrentSector(), &alternative->sectors[0]);
  EXPECT_EQ(driver->LastSector(), &alternative->sectors[0]);
  EXPECT_EQ(driver->PreviousSector(), junction);
  EXPECT_FALSE(driver->takeJunction);
}

class AiReset : public AiDriverTest {
 protected:
  void SetUp() override {
    AiDriverTest::SetUp();
    driver = &AddDriver(3);
    reference = std::make_unique<AiPlayer>(1, 1, 0);
    AiPlayer::aiRace.reference = reference.get();
    ai.ai->lapLength = 1000.0f;
  }
  // Whether a driver `ahead` units ahead of the reference is put back.
  int32_t ResetAt(float referenceDistance, float driverDistance, int32_t force = 0) {
    PlaceOn(*driver, 10, 10.0f);
    reference->lapDistance = referenceDistance;
    driver->lapDistance = driverDistance;
    driver->ghostActive = false;
    return driver->PlaceOnTrack(force);
  }

  AiPlayer* driver = nullptr;
  std::unique_ptr<AiPlayer> reference;
};

TEST_F(AiReset, TheReferenceWindowRefusesOnlyJustAheadOfTheHuman) {
  const struct {
    float reference, driver;
    int32_t force, placed;
  } cases[] = {
      {500.0f, 600.0f, 0, 0},  // 100 ahead
      {500.0f, 470.0f, 0, 0},  // 30 behind
      {500.0f, 699.0f, 0, 0},
      {500.0f, 750.0f, 0, 1},  // 250 ahead
      {500.0f, 460.0f, 0, 1},  // 40 behind
      {50.0f, 950.0f, 0, 1},   // 900 ahead is 100 behind
      {950.0f, 50.0f, 0, 0},   // 100 ahead over the line
      {500.0f, 600.0f, 1, 1},  // forced
  };
  for (const auto& c : cases) EXPECT_EQ(ResetAt(c.reference, c.driver, c.force), c.placed) << c.reference << " " << c.driver;
}

// In a race without a human there is nothing to refuse for.
TEST_F(AiReset, WithoutAReferenceTheResetIsNotRefused) {
  AiPlayer::aiRace.reference = nullptr;
  EXPECT_EQ(ResetAt(500.0f, 600.0f), 1);
}

TEST_F(AiReset, ThePlacementIsOnTheLastSectorThatAllowsAResetWithAGhost) {
  AiRoute& route = ai.ai->routes[0];
  AiSector* last = ai.Sector(0, 12);
  for (int i = 10; i <= 12; ++i) ai.Sector(0, i)->resetAllowed = 0;
  driver->SetSectors(nullptr, nullptr, last);
  driver->countdown = 3000;
  driver->stuckMs = 2000;
  ASSERT_EQ(driver->PlaceOnTrack(1), 1);
  const AiSector* s = ai.Sector(0, 9);
  EXPECT_EQ(driver->LastSector(), s);
  const Vector3 p = driver->Position();
  EXPECT_NEAR(p.x, s->racingLine.x + 0.2f * s->racingDirection.x, 0.3f);
  EXPECT_NEAR(p.z, s->racingLine.z + 0.2f * s->racingDirection.z, 0.3f);
  EXPECT_NEAR(driver->car->Body().linearVelocity.Dot(s->racingDirection), AiPlayer::kResetStartSpeed, 0.5f);
  EXPECT_TRUE(driver->ghostActive);
  EXPECT_EQ(driver->ghostMs, AiPlayer::kGhostMs);
  EXPECT_TRUE(driver->car->Body().flags & Player::kGhostBit);
  EXPECT_EQ(driver->countdown, 0);
  EXPECT_EQ(driver->stuckMs, 0);
  // A computer driver's ghost ends at the next sub-step outside a derby.
  driver->UpdateGhostTimer();
  EXPECT_FALSE(driver->ghostActive);

  // With no sector that allows it, one lap back ends where it began.
  for (AiSector& sector : route.sectors) sector.resetAllowed = 0;
  driver->SetSectors(nullptr, nullptr, last);
  ASSERT_EQ(driver->PlaceOnTrack(1), 1);
  EXPECT_EQ(driver->LastSector(), last);
}

TEST_F(AiReset, WithoutALastSectorTheDriverGoesToItsStartPoint) {
  driver->SetSectors(nullptr, nullptr, nullptr);
  ASSERT_EQ(driver->PlaceOnTrack(1), 1);
  const StartPoint& start = ai.track->startPoints[3 % ai.track->startPointCount];
  EXPECT_NEAR(driver->Position().x, start.position.x, 0.3f);
  EXPECT_NEAR(driver->Position().z, start.position.z, 0.3f);
  EXPECT_LT(driver->Speed(), 0.5f);
}

// A driver stuck against something while racing is put back on the track
// at the sector before, when allowed (on the loop's first straight).
TEST_F(AiReset, AStuckDriverGoesBackToASectorThatAllowsAReset) {
  AiPlayer::aiRace.reference = nullptr;
  PlaceOn(*driver, 8, 0.0f);
  ai.Sector(0, 8)->resetAllowed = 0;
  ASSERT_EQ(ai.Sector(0, 7)->resetAllowed, 1);
  driver->stuckAnchor = driver->Position();
  driver->stuckMs = 1500;
  driver->Drive(10);
  EXPECT_EQ(driver->state, AiPlayer::kRacing);
  EXPECT_TRUE(driver->ghostActive);
  EXPECT_EQ(driver->LastSector(), ai.Sector(0, 7));
}

TEST_F(AiDriverTest, WreckedAndFinishedClearTheControlsButNotOtherEvents) {
  AiPlayer d(1, 1, 0);
  for (int32_t id : {6027, 6028, 6029}) {
    d.controlBlock.throttle = d.controlBlock.filteredSteer = 0.7f;
    d.controlBlock.reverse = true;
    Message m;
    m.id = id;
    m.argument = 1;
    d.HandleMessage(m);
    EXPECT_EQ(d.controlBlock.throttle, id == 6027 ? 0.7f : 0.0f) << id;
    EXPECT_EQ(d.controlBlock.reverse, id == 6027) << id;
  }
  EXPECT_TRUE(d.outOfRace);
}

// For 4000 ms after the route is found again the throttle is held to 0.55;
// a reset ends that at once.
TEST_F(AiDriverTest, LeavingTheOffRouteStateHoldsTheThrottleUntilAReset) {
  AiPlayer& d = AddDriver(1);
  PlaceOn(d, 5, 15.0f);
  d.state = AiPlayer::kOffRoute;
  d.LeaveState(AiPlayer::kRacing);
  EXPECT_EQ(d.countdown, 4000);
  EXPECT_EQ(d.behaviour.mode, AiBehaviour::kFollow);
  int32_t clock = 20000;
  for (; d.countdown > 0; clock += 20) {
    Frame(clock);
    if (d.countdown > 0) {
      ASSERT_LE(d.controlBlock.throttle, 0.55f) << clock;
    }
  }
  EXPECT_EQ(clock, 24000);
  EXPECT_FALSE(d.ghostActive);
  d.countdown = 2000;
  ASSERT_EQ(d.PlaceOnTrack(1), 1);
  EXPECT_EQ(d.countdown, 0);
}

// A car without a wheel on the ground leaves the race state for the
// airborne one, even when it counts as stuck.
TEST_F(AiDriverTest, NoWheelDownIsAirborneEvenWhenStuck) {
  AiPlayer& d = AddDriver(1);
  PlaceOn(d, 5, 0.0f);
  for (int w = 0; w < 4; ++w) d.car->Wheel(w).contact = 0;
  d.stuckAnchor = d.Position();
  d.stuckMs = 5000;
  d.Drive(10);
  EXPECT_EQ(d.state, AiPlayer::kAirborne);
  EXPECT_FALSE(d.ghostActive);
}

TEST_F(AiDriverTest, ProfilesLoadThreeBlocksAndLeaveTheDatabaseAlone) {
  PropertyDb* db = GetPropertyDb();
  db->GetTable("Velvane2.Profiles.Profile[7].Class[1]")->SetFloat("CoefP", 9.0f);
  AiPlayer d(3, 2, 1);
  PropertyDb* own = db->GetTable("Velvane2.Profiles.Profile[1].Class[1]");
  EXPECT_EQ(d.profiles[0].aggression, own->GetFloat("Aggression"));
  EXPECT_EQ(d.profiles[0].nitroScan, own->GetInt("NitroScan"));
  EXPECT_EQ(d.profiles[1].aggression, db->GetTable("Velvane2.Profiles.Profile[7].Class[1]")->GetFloat("Aggression"));
  EXPECT_EQ(d.profiles[2].defaultTurbo, db->GetTable("Velvane2.Profiles.Profile[8].Class[1]")->GetFloat("DefaultTurbo"));
  // Blocks 1 and 2 drive the driver's own car with its own controller.
  for (int b = 1; b < 3; ++b) {
    EXPECT_EQ(d.profiles[b].coefP, d.profiles[0].coefP) << b;
    EXPECT_EQ(d.profiles[b].skin, d.profiles[0].skin) << b;
  }
  EXPECT_EQ(d.carIndex, d.profiles[0].carNum - 1);
  EXPECT_EQ(d.colour, 2 + 65);
  EXPECT_EQ(d.kind, Player::kAi);
  EXPECT_EQ(d.state, AiPlayer::kParked);
  // The block keeps its values; the table no longer follows it.
  const float kept = own->GetFloat("Aggression");
  d.profiles[0].aggression = kept + 1.0f;
  EXPECT_EQ(own->GetFloat("Aggression"), kept);

  // A profile the data lacks keeps the defaults.
  AiPlayer missing(1, 40, 0);
  EXPECT_EQ(missing.profiles[0].catchUpMul, 1.0f);
  EXPECT_EQ(missing.profiles[0].magnetSpeedRatio, 1.1f);
  EXPECT_EQ(missing.profiles[0].magnetDistanceLimitAhead, 15.0f);
  EXPECT_EQ(missing.profiles[0].rlMagnetSpeedLimit, 28.0f);
  EXPECT_EQ(missing.profiles[0].aggression, 0.0f);
  EXPECT_EQ(missing.profiles[1].rlMagnetSpeedLimit, 28.0f);
}

// Every profile of the demo data has its three classes with all 51 keys.
TEST_F(AiDriverTest, TheDemoProfilesHaveEveryKey) {
  char path[96];
  for (int p = 0; p < 9; ++p) {
    for (int c = 0; c < 3; ++c) {
      AiProfilePath(p, c, path, sizeof path);
      ASSERT_TRUE(GetPropertyDb()->HasTable(path)) << path;
      EXPECT_EQ(GetPropertyDb()->GetTable(path)->GetNumProperties(), kAiProfileKeys) << path;
    }
  }
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// The rubber band: a driver closing fast on the human just ahead lets off;
// in a race without a human nothing holds it back.
TEST_F(AiDriverTest, TheRubberBandHoldsBackOnlyNearAHuman) {
  AiPlayer& d = AddDriver(1);
  AiPlayer& human = AddDriver(2);
  PlaceOn(human, 30, 12.0f);
  PlaceOn(d, 28, 20.0f);
  for (AiSector& s : ai.ai->routes[0].sectors) s.cornerRadius = 1.0e6f;
  human.raceDistance = 100.0f;
  AiPlayer::aiRace.rulesTime = 6000;
  const struct {
    Player* reference;
    float ownDistance;
    int32_t rulesTime;
    bool held;
  } cases[] = {
      {&human, 95.0f, 6000, true},
      {&human, 84.0f, 6000, false},   // 16 behind: beyond the limit
      {&human, 114.0f, 6000, true},   // just past it
      {&human, 116.0f, 6000, false},
      {&human, 95.0f, 5000, false},   // too early in the race
      {nullptr, 95.0f, 6000, false},  // nobody to hold to
  };
  for (const auto& c : cases) {
    AiPlayer::aiRace.reference = c.reference;
    AiPlayer::aiRace.rulesTime = c.rulesTime;
    d.raceDistance = c.ownDistance;
    d.ControlSpeed();
    EXPECT_EQ(d.controlBlock.brake, c.held ? 1.0f : 0.0f) << c.ownDistance << " " << c.rulesTime;
    EXPECT_EQ(d.controlBlock.throttle, c.held ? 0.0f : 1.0f) << c.ownDistance;
  }
}

}  // namespace
}  // namespace vv::test

namespace vv::test {
namespace {

// The race makes its computer drivers through the AI, and its catch-up
// reads their profile and sets their throttle cap and profile block.
TEST_F(AiDriverTest, TheRaceMakesDriversAndTheirCatchUpWorksOnTheProfile) {
  AiDrivers drivers;
  std::unique_ptr<Player> made = drivers.CreateAiPlayer(5, 3, 1);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->kind, Player::kAi);
  auto* catchUp = dynamic_cast<CatchUpDriver*>(made.get());
  ASSERT_TRUE(catchUp);
  auto& d = static_cast<AiPlayer&>(*made);
  EXPECT_EQ(d.profileNumber, 3);
  EXPECT_EQ(d.carClass, 1);
  const AiProfile& p = d.profiles[0];
  EXPECT_EQ(catchUp->AheadFactor(CatchUpDriver::kRacing), p.handicapRacing);
  EXPECT_EQ(catchUp->AheadFactor(CatchUpDriver::kOffTrack), p.handicapOffTrack);
  EXPECT_EQ(catchUp->AheadFactor(CatchUpDriver::kAirborne), p.handicapAirborne);
  EXPECT_EQ(catchUp->BehindFactor(CatchUpDriver::kRacing), p.catchUpRacing);
  EXPECT_EQ(catchUp->BehindFactor(CatchUpDriver::kOffTrack), p.catchUpOffTrack);
  EXPECT_EQ(catchUp->BehindFactor(CatchUpDriver::kAirborne), p.catchUpAirborne);
  catchUp->SetThrottleLimit(0.8f);
  EXPECT_EQ(d.throttleCap, 0.8f);
  catchUp->SetProfileBlock(CatchUpDriver::kProfileHandicap);
  EXPECT_EQ(&d.Profile(), &d.profiles[2]);
  EXPECT_EQ(catchUp->BaseTurbo(), d.profiles[2].defaultTurbo);
  catchUp->SetProfileBlock(7);  // none such: the driver's own
  EXPECT_EQ(d.profileBlock, 0);
  // A reset gives the driver its own block and a free throttle again.
  catchUp->SetProfileBlock(CatchUpDriver::kProfileCatchUp);
  catchUp->SetThrottleLimit(0.5f);
  d.ResetAiState(0);
  EXPECT_EQ(d.profileBlock, 0);
  EXPECT_EQ(d.throttleCap, 1.0f);
  EXPECT_EQ(catchUp->DrivingState(), AiPlayer::kStarting);
}

}  // namespace
}  // namespace vv::test
