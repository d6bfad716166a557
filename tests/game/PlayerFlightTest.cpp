// The stunt launch and the thrown driver's flight with the demo driver's
// rag-doll: the launch meter, the launch at its angle, wind, nudges,
// aftertouch and the landing in water.

#include <cmath>

#include "DemoDriver.h"
#include "PlayerTestSupport.h"
#include "TempDir.h"
#include "core/PropertyDb.h"
#include "game/flow/RaceData.h"
#include "game/GameMessages.h"
#include "game/race/RagdollSettings.h"

namespace vv::test {
namespace {


// The flat track with a water plane at height 0 when asked.
class WaterTrack : public FlatTrackServices {
 public:
  bool HasWaterPlane() const override { return water; }
  bool water = false;
};

class FlightTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    currentTrackServices = &waterTrack;
    saved = RagdollLaunch();
    LaunchSettings& s = RagdollLaunch();
    s = LaunchSettings{};
    s.Timer = 500;
    s.TimerSlowdown = 1;
    s.MinAngle = 0.1f;
    s.MaxAngle = 1.2f;
    s.NumNudges = 2;
    s.NudgePower = 4.0f;
    s.MinWaterVelocity = 8.0f;
    s.MaxWaterAngle = 0.6f;
    s.MinWaterTime = 150;
    demo::DemoFiles files;
    std::string error;
    ASSERT_TRUE(demo::BuildDemoDriver(files, error)) << error;
    for (const auto& [name, bytes] : files) folder.Write(name, std::string(bytes.begin(), bytes.end()));
    PlaceCar();
    player->car->driver.Build((folder / "male.ini").c_str());
    player->launchMode = 2;
    Player::race.rulesKind = GR_STUNT;
  }
  void TearDown() override {
    gameSound = nullptr;
    RagdollLaunch() = saved;
    PlayerTest::TearDown();
  }

  // One frame at race time `t`: the player's update, and the race events
  // it sent or posted handed back to it as the game object does.
  std::vector<Message> FrameAt(int32_t t) {
    input.SetTime(t - 20);
    input.SetTime(t);
    player->Update(t, 20);
    std::vector<Message> all;
    for (size_t round = 0; round < 3; ++round) {
      const std::vector<Message> now = TakeMessages();
      for (const Message& m : now) {
        all.push_back(m);
        if (m.id >= 6000 && m.id < 7000 && m.argument == player->PlayerNumber()) player->HandleMessage(m);
      }
    }
    return all;
  }
  Message MakeEventFor(int32_t id) const {
    Message m;
    m.id = id;
    m.SetCategory();
    m.argument = player->PlayerNumber();
    return m;
  }
  static std::vector<int32_t> Ids(const std::vector<Message>& messages) {
    std::vector<int32_t> ids;
    for (const Message& m : messages)
      if (m.id >= 6000 && m.id < 7000) ids.push_back(m.id);
    return ids;
  }
  // The driver's bodies at height y, moving at v.
  void DriverAt(float y, const Vector3& v) {
    Ragdoll& d = player->car->driver;
    for (int i = 0; i < d.SegmentCount(); ++i) {
      d.Segment(i).SetPosition({0.0f, y + 0.1f * float(i), -100.0f});
      d.Segment(i).linearVelocity = v;
      d.Segment(i).force = {};
    }
  }

  WaterTrack waterTrack;
  TempDir folder;
  LaunchSettings saved;
};

TEST_F(FlightTest, HoldingAndReleasingTheButtonLaunchesAtTheMetersAngle) {
  const float period = Player::LaunchMeterPeriod(false);
  EXPECT_NEAR(period, 500.0f * 1.1f * 0.63662f, 0.01f);
  EXPECT_NEAR(Player::LaunchMeterPeriod(true), 4.0f * period, 0.01f);
  input.Hold(8, 100, 300);
  EXPECT_EQ(Ids(FrameAt(80)), std::vector<int32_t>{});
  EXPECT_EQ(Ids(FrameAt(100)), (std::vector<int32_t>{msg::kLaunchBegins}));
  EXPECT_EQ(player->launchPhase, 1);
  EXPECT_EQ(player->nudgesLeft, 2);
  std::vector<Message> launched;
  for (int32_t t = 120; t <= 300 && launched.empty(); t += 20) {
    for (const Message& m : FrameAt(t))
      if (m.id == msg::kLaunchRequested || m.id == msg::kLaunch) launched.push_back(m);
  }
  // Released after 200 ms of the meter (the frame at 300 ms sees it up).
  ASSERT_EQ(Ids(launched), (std::vector<int32_t>{msg::kLaunchRequested, msg::kLaunch}));
  const float meter = 200.0f / period;
  EXPECT_NEAR(launched[0].data.AsFloat(), meter, 1e-4f);
  EXPECT_EQ(player->launchPhase, 3);
  EXPECT_TRUE(player->car->ejection.driverOut);
  EXPECT_NEAR(player->car->ejection.angle, 0.1f + 1.1f * meter, 1e-4f);
}

// At a low frame rate a quick tap falls between two frames and is never
// seen held: it still starts the meter, and the next frame, seeing the
// button up, launches at the meter's first value.
TEST_F(FlightTest, ATapBetweenTwoFramesLaunches) {
  input.Tap(8, 290);
  EXPECT_EQ(Ids(FrameAt(100)), std::vector<int32_t>{});
  EXPECT_EQ(Ids(FrameAt(300)), (std::vector<int32_t>{msg::kLaunchBegins}));
  EXPECT_EQ(Ids(FrameAt(500)), (std::vector<int32_t>{msg::kLaunchRequested, msg::kLaunch}));
  EXPECT_EQ(player->launchPhase, 3);
  EXPECT_TRUE(player->car->ejection.driverOut);
}

TEST_F(FlightTest, TheMeterRisesFallsAndTimesOut) {
  const float period = Player::LaunchMeterPeriod(false);
  player->launchPhase = 1;
  input.Hold(8, 0, 100000);
  input.SetTime(0);
  std::vector<int32_t> requests;
  float highest = 0.0f;
  int32_t t = 0;
  for (; t < 2000 && requests.empty(); t += 20) {
    input.SetTime(t);
    player->UpdateLaunchMeter(20, false);
    highest = std::max(highest, player->meterValue);
    for (const Message& m : TakeMessages())
      if (m.id == msg::kLaunchRequested) requests.push_back(m.data.AsInt());
    if (player->meterMs == 460) {
      EXPECT_NEAR(player->meterValue, 1.0f - (460.0f - period) / period, 1e-4f);
    }
  }
  EXPECT_GT(highest, 0.95f);
  // Held past twice the period: the launch goes with data 0, the meter
  // keeps its last value.
  EXPECT_EQ(requests, (std::vector<int32_t>{0}));
  EXPECT_GT(float(player->meterMs), 2.0f * period);
  EXPECT_LT(float(player->meterMs), 2.0f * period + 21.0f);
  EXPECT_NEAR(player->meterValue, 1.0f - (float(player->meterMs - 20) - period) / period, 1e-4f);
  // A replay's meter sends nothing, even released.
  player->meterMs = 0;
  input.spans.clear();
  player->UpdateLaunchMeter(20, true);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(FlightTest, WindNudgesAndAftertouchMoveTheFlyingDriver) {
  LaunchSettings& s = RagdollLaunch();
  s.Wind = {0.5f, 0.0f, 0.0f};
  s.AftertouchPower[0] = 0.1f;
  s.AftertouchSlowdown = 0.5f;
  player->HandleMessage(MakeEventFor(msg::kLaunchBegins));
  player->InitHeadings();
  player->driverOut = true;
  DriverAt(10.0f, {0.0f, 5.0f, 0.0f});
  Ragdoll& d = player->car->driver;
  player->UpdateFlight(20);
  for (int i = 0; i < d.SegmentCount(); ++i) EXPECT_FLOAT_EQ(d.Segment(i).force.x, 10.0f) << i;

  // Two nudges push up, each with a grunt at every body; a third press
  // does nothing.
  s.Wind = {};
  ParticipantSounds sound;
  gameSound = &sound;
  std::vector<int32_t> nudges;
  for (int32_t t : {1000, 1100, 1200}) {
    input.Hold(8, t, t + 20);
    for (const Message& m : FrameAt(t))
      if (m.id == msg::kNudge) nudges.push_back(t);
  }
  EXPECT_EQ(nudges, (std::vector<int32_t>{1000, 1100}));
  EXPECT_EQ(player->nudgesLeft, 0);
  EXPECT_EQ(sound.grunts, 2 * d.SegmentCount());
  EXPECT_NEAR(d.Segment(2).linearVelocity.y, 5.0f + 2.0f * 4.0f * RagdollNudge().value[2], 1e-4f);

  // Aftertouch to the right: a push along the sideways heading, damped.
  DriverAt(10.0f, {0.0f, 0.0f, 0.0f});
  input.Axis(3, 2000, 2020, 1.0f);
  input.SetTime(2000);
  player->UpdateFlight(20);
  const float k = std::pow(0.5f, 0.02f);
  const Vector3 want = player->launchAxes[0] * (0.1f * 20.0f * RagdollAftertouch().value[0] * k);
  EXPECT_NEAR((d.Segment(0).linearVelocity - want).Length(), 0.0f, 1e-4f);
}

TEST_F(FlightTest, WithoutNudgesThePressArmsASkimInstead) {
  RagdollLaunch().NumNudges = -1;
  player->HandleMessage(MakeEventFor(msg::kLaunchBegins));
  player->driverOut = true;
  DriverAt(10.0f, {20.0f, -2.0f, 0.0f});
  input.Hold(8, 1000, 1020);
  EXPECT_TRUE(Ids(FrameAt(1000)).empty());
  EXPECT_TRUE(player->skimArmed);
  // A fast, flat landing skims once the skim time has passed in the water.
  waterTrack.water = true;
  DriverAt(-0.5f, {20.0f, -2.0f, 0.0f});
  std::vector<int32_t> ids;
  int32_t skimmedAt = 0;
  for (int32_t t = 1100; t < 1500; t += 20) {
    for (int32_t id : Ids(FrameAt(t))) {
      ids.push_back(id);
      if (id == msg::kSkim && skimmedAt == 0) skimmedAt = t;
    }
    DriverAt(-0.5f, {20.0f, 2.0f, 0.0f});
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{msg::kSkim}));
  EXPECT_FALSE(player->sunk);
  EXPECT_EQ(skimmedAt, 1100 + 160);  // at least MinWaterTime in the water
}

TEST_F(FlightTest, ASlowOrSteepWaterLandingSinksAtOnce) {
  waterTrack.water = true;
  struct Case {
    Vector3 velocity;
    bool sinks;
  };
  for (const Case& c : {Case{{5.0f, -1.0f, 0.0f}, true}, Case{{10.0f, -10.0f, 0.0f}, true},
                        Case{{20.0f, -2.0f, 0.0f}, false}}) {
    player->HandleMessage(MakeEventFor(msg::kFlightOver));
    player->driverOut = true;
    DriverAt(-0.5f, c.velocity);
    const std::vector<int32_t> ids = Ids(FrameAt(1000));
    EXPECT_EQ(player->sunk, c.sinks) << c.velocity.x;
    EXPECT_EQ(ids, c.sinks ? std::vector<int32_t>{msg::kSunk} : std::vector<int32_t>{}) << c.velocity.x;
  }
}

TEST_F(FlightTest, TheRagdollTablesAreCopiedAndDropped) {
  RagdollLaunch() = LaunchSettings{};
  BindRagdollSettings("Settings.Ragdoll.Launch", "Settings.Ragdoll.Nudge", "Settings.Ragdoll.Aftertouch");
  EXPECT_EQ(RagdollLaunch().NumNudges, 3);
  EXPECT_FLOAT_EQ(RagdollLaunch().MaxAngle, 1.2f);
  EXPECT_FLOAT_EQ(RagdollNudge().value[4], 0.6f);
  // Later changes of the database no longer reach the record.
  if (PropertyDb* table = GetPropertyDb()->GetTable("Settings.Ragdoll.Launch")) table->SetInt("NumNudges", 9);
  EXPECT_EQ(RagdollLaunch().NumNudges, 3);
}

}  // namespace
}  // namespace vv::test
