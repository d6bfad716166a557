// The computer drivers' handicap settings and the race's catch-up, with a
// fake computer driver.

#include <gtest/gtest.h>

#include <memory>

#include "core/MessageQueue.h"
#include "core/QfsManager.h"
#include "game/race/CatchUpDriver.h"
#include "game/race/HandicapSettings.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "world/RouteSectorSearch.h"
#include "TestPaths.h"

namespace vv {
namespace {

class FakeDriver : public Player, public CatchUpDriver {
 public:
  explicit FakeDriver(int32_t number) : Player(number) { kind = kAi; }
  float AheadFactor(int mode) const override { return mode == kRacing ? 1.0f : mode == kOffTrack ? 2.0f : 4.0f; }
  float BehindFactor(int) const override { return 1.0f; }
  float RangeScale() const override { return 1.0f; }
  float CatchUpScale() const override { return 1.0f; }
  float OwnThrottleMax() const override { return 0.9f; }
  float BaseTurbo() const override { return 0.0f; }
  int32_t DrivingState() const override { return kDrivingRace; }
  void SetThrottleLimit(float v) override { throttleLimit = v, ++calls; }
  void SetTurbo(float v) override { turbo = v; }
  void SetSpeedLimit(float v) override { speedLimit = v; }
  void SetProfileBlock(int32_t b) override { profile = b; }
  float throttleLimit = -1.0f, turbo = -1.0f, speedLimit = -1.0f;
  int32_t profile = -1;
  int calls = 0;
};

// A reference with a current sector (so the racing block applies).
class Human : public Player {
 public:
  using Player::Player;
  const void* GetCurrentSector() const override { return this; }
};

class Lap : public RouteSectorSearch {
 public:
  float LapLength() const override { return 1000.0f; }
  bool FindSector(const Vector3&, float, RouteSector&) override { return false; }
};

HandicapSettings Settings() {
  HandicapSettings s;
  HandicapBlock& b = s.blocks[CatchUpDriver::kRacing];
  b = HandicapBlock{{0.9f, 0.8f, 0.6f}, {20, 60, 100}, {}, {50, 150}, {30, 130}, 0.05f, 1.0f, -0.5f, 0.8f};
  s.blocks[CatchUpDriver::kAirborne] = b;
  s.blocks[CatchUpDriver::kAirborne].ThrottleMax[2] = 0.3f;
  s.AIExtraTurboRange[0] = 200, s.AIExtraTurboRange[1] = 600;
  s.AIExtraTurbo[0] = 1.0f, s.AIExtraTurbo[1] = 2.0f;
  s.AirborneDelayMs = 500;
  s.loaded = true;
  return s;
}

// Turbo ahead: none at exactly the first distance, a share between, full
// from the second; behind likewise, and the extra turbo far behind.
TEST(CatchUp, TurboByDistance) {
  const HandicapSettings s = Settings();
  const HandicapBlock& b = s.blocks[0];
  const struct {
    float d, expected;
  } cases[] = {{50.0f, 0.0f},   {100.0f, -0.25f}, {150.0f, -0.5f}, {400.0f, -0.5f},  {0.0f, 0.0f},
               {-30.0f, 0.0f},  {-80.0f, 0.4f},   {-130.0f, 0.8f}, {-200.0f, 0.8f},  {-400.0f, 1.5f},
               {-900.0f, 2.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(CatchUpTurbo(s, b, c.d, 1.0f, 1.0f), c.expected) << c.d;
  EXPECT_FLOAT_EQ(CatchUpTurbo(s, b, 150.0f, 3.0f, 1.0f), -1.5f);
}

// The throttle cap by lap gap, and the lap gap wrapped across the line.
TEST(CatchUp, ThrottleCapAndLapGap) {
  const HandicapBlock& b = Settings().blocks[0];
  const struct {
    float g, expected;
  } cases[] = {{20.0f, 1.0f}, {40.0f, 0.85f - 0.05f}, {60.0f, 0.8f - 0.05f}, {80.0f, 0.7f - 0.05f}, {500.0f, 0.6f - 0.05f}};
  for (const auto& c : cases) EXPECT_NEAR(CatchUpThrottleLimit(b, c.g, 1.0f, 1.0f), c.expected, 1e-6f) << c.g;
  EXPECT_FLOAT_EQ(CatchUpThrottleLimit(b, 30.0f, 1.0f, 0.5f), 0.5f);  // the driver's own maximum
  EXPECT_FLOAT_EQ(CatchUpThrottleLimit(b, 30.0f, 2.0f, 1.0f), 1.0f);  // ranges scaled
  // A driver 10 m before the line and the reference 5 m past it: 15 m apart.
  EXPECT_FLOAT_EQ(WrapLapGap(990.0f - 5.0f, 1000.0f), -15.0f);
  EXPECT_FLOAT_EQ(WrapLapGap(5.0f - 990.0f, 1000.0f), 15.0f);
  EXPECT_FLOAT_EQ(WrapLapGap(300.0f, 1000.0f), 300.0f);
  EXPECT_FLOAT_EQ(WrapLapGap(42.0f, 0.0f), 42.0f);
}

class CatchUpSession : public ::testing::Test {
 protected:
  void SetUp() override {
    routeSectorSearch = &lap;
    session = std::make_unique<LocalRaceSession>();
    session->AddParticipant(human);
    session->AddViewParticipant(human);
    session->AddParticipant(driver);
    session->Handicaps() = Settings();
    session->ready = true;
  }
  void TearDown() override {
    session.reset();
    routeSectorSearch = nullptr;
  }
  Lap lap;
  Human human{1};
  FakeDriver driver{2};
  std::unique_ptr<LocalRaceSession> session;
};

// No catch-up in the first 5000 ms of the race; then the driver ahead is
// capped and given its handicap profile only when fast (it has no car here,
// so it keeps normal), one behind gets the catch-up profile.
TEST_F(CatchUpSession, StartsAfterFiveSecondsAndPicksTheProfile) {
  for (int i = 0; i < 10; ++i) session->Update(10);
  ASSERT_TRUE(session->running);
  session->raceTime = 4990;
  session->Update(10);
  EXPECT_EQ(driver.calls, 0);
  driver.raceDistance = 80.0f, driver.lapDistance = 80.0f;
  session->Update(10);
  EXPECT_EQ(driver.calls, 1);
  EXPECT_NEAR(driver.throttleLimit, 0.65f, 1e-6f);
  EXPECT_EQ(driver.profile, CatchUpDriver::kProfileNormal);
  driver.raceDistance = -50.0f, driver.lapDistance = 950.0f;
  session->CatchUp(10);
  EXPECT_EQ(driver.profile, CatchUpDriver::kProfileCatchUp);
  EXPECT_FLOAT_EQ(driver.throttleLimit, 1.0f);
  // Far more than a lap behind: no catch-up profile.
  driver.raceDistance = -800.0f;
  session->CatchUp(10);
  EXPECT_EQ(driver.profile, CatchUpDriver::kProfileNormal);
}

// A reference thrown out of the car switches to the airborne block, which
// stays for the delay after the landing.
TEST_F(CatchUpSession, AirborneBlockOutlastsTheFlight) {
  session->raceTime = 6000;
  driver.lapDistance = 400.0f;
  human.driverOut = true;
  session->CatchUp(100);
  EXPECT_NEAR(driver.throttleLimit, 0.3f - 0.05f, 1e-6f);
  human.driverOut = false;
  for (int i = 0; i < 3; ++i) {
    session->CatchUp(100);
    EXPECT_NEAR(driver.throttleLimit, 0.25f, 1e-6f) << i;
  }
  session->CatchUp(100);  // 500 ms after the landing
  EXPECT_NEAR(driver.throttleLimit, 0.55f, 1e-6f);
}

// Without a human there is no reference: nothing is caught up. Without
// handicaps for the level every driver races uncapped.
TEST_F(CatchUpSession, NoReferenceOrNoHandicapsIsNeutral) {
  FakeDriver alone(1);
  LocalRaceSession computersOnly;
  computersOnly.AddParticipant(alone);
  computersOnly.Handicaps() = Settings();
  computersOnly.CatchUp(10);
  EXPECT_EQ(alone.calls, 0);

  session->Handicaps() = HandicapSettings{};
  driver.lapDistance = 400.0f, driver.raceDistance = 400.0f;
  session->CatchUp(10);
  EXPECT_FLOAT_EQ(driver.throttleLimit, 1.0f);
  EXPECT_FLOAT_EQ(driver.turbo, 0.0f);
  EXPECT_EQ(driver.profile, CatchUpDriver::kProfileNormal);
}

// The demo's handicap file: level 1 with its blocks; a missing level or
// file leaves the settings unloaded.
TEST(HandicapSettings, ReadsTheLevelOfTheFile) {
  MountArchive(VELVANE_DEMO_ARCHIVE);
  HandicapSettings s;
  ASSERT_TRUE(s.Load(HandicapSettings::kPath, 1));
  EXPECT_EQ(s.AirborneDelayMs, 3000);
  EXPECT_FLOAT_EQ(s.blocks[CatchUpDriver::kRacing].TurboRangeAhead[1], 160.0f);
  EXPECT_FLOAT_EQ(s.blocks[CatchUpDriver::kAirborne].ThrottleReduction, 0.1f);
  EXPECT_FLOAT_EQ(s.blocks[CatchUpDriver::kOffTrack].ThrottleMax[2], 0.6f);
  EXPECT_FLOAT_EQ(s.AIExtraTurbo[1], 2.0f);
  EXPECT_FLOAT_EQ(s.HandicapProfileSpeedLimit, 50.0f);
  HandicapSettings none;
  EXPECT_FALSE(none.Load(HandicapSettings::kPath, 7));
  EXPECT_FALSE(none.loaded);
  EXPECT_FALSE(none.Load("data/scripts/nothing.qed", 1));
  MountArchive(nullptr);
}

}  // namespace
}  // namespace vv
