// The network car state record against hand-made bytes, packed from and
// applied to the demo cars of a loaded race.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KindRaceState.h"
#include "RaceHarness.h"
#include "TestPaths.h"
#include "car/CarMessages.h"
#include "car/GameRaceState.h"
#include "game/GameMessages.h"
#include "game/race/PlayerNetworkRecord.h"
#include "replay/CarOneShotEvents.h"
#include "replay/CarStateRecord.h"
#include "replay/RaceRecordings.h"

namespace vv {
namespace {

using test::KindRaceState;

// Checks what Pack writes byte by byte and what Apply then does to a car. Most tests take First()
// as the sender and Second() as the receiver, so a value found on the receiver can have come only
// through the record. Byte 50 gathers the gear code and the state bits, and several tests look at
// nothing else. Some of those bits report events once, by comparing the car with what the same
// reader saw at its last look, so the number and order of Pack calls in a test matter as much as
// the values set.
class CarStateRecordTest : public ::testing::Test {
 protected:
  // The kinds are static and some tests change them, so they are put back to 0 here before the
  // race state is installed. The race state has to be installed and acquired before the harness
  // loads a race.
  void SetUp() override {
    KindRaceState::gameKind = 0;
    KindRaceState::rulesKind = 0;
    GameRaceState::Install<KindRaceState>();
    GameRaceState::Acquire();
    race = std::make_unique<test::RaceHarness>(VELVANE_DEMO_ARCHIVE, 2);
    race->Load();
    race->StartRace(0);
    for (int i = 0; i < 50; ++i) race->Frame();
  }
  // Undoes SetUp in reverse: the race goes first, while the race state it was loaded under is
  // still held.
  void TearDown() override {
    race.reset();
    GameRaceState::Release();
    GameRaceState::Install(nullptr);
  }
  Car& First() { return *race->players[0]->car; }
  Car& Second() { return *race->players[1]->car; }

  std::unique_ptr<test::RaceHarness> race;
  // Passed to Pack where the bits are to come from the car alone, with no participant state added.
  const GameReplay::CarStateFlags noFlags{};
};

// One row sets all three inputs of the car, but only the bytes from `offset` on are compared, as
// many as `bytes` holds.
struct ByteCase {
  Vector3 position;
  Quaternion orientation;
  float steering;
  int offset;
  std::vector<uint8_t> bytes;
};

TEST_F(CarStateRecordTest, FieldsPackToTheirHandMadeBytes) {
  const float r = std::sqrt(0.5f);
  // Position bytes run high byte first over a fixed range. An x of 0 lies half-way in -1000..1000:
  // 0.5 * 16777215 = 8388607.5, which rounds up to 0x800000. Height has two bytes for -50..250, so
  // 300 stops at 0xFFFF instead of wrapping. Steering is a signed byte, 127 for full lock either
  // way, so -1 gives 0x81 (-127).
  const ByteCase cases[] = {
      {{0, 0, 0}, {}, -1.0f, 7, {0x81}},
      {{0, 0, 0}, {}, 1.0f, 7, {0x7F}},
      {{0, 0, 0}, {}, -1.5f, 7, {0x81}},  // no -128
      {{-1000, 0, 0}, {}, 0, 15, {0x00, 0x00, 0x00}},
      {{1000, 0, 0}, {}, 0, 15, {0xFF, 0xFF, 0xFF}},
      {{0, 0, 0}, {}, 0, 15, {0x80, 0x00, 0x00}},
      {{0, -50, 0}, {}, 0, 18, {0x00, 0x00}},
      {{0, 250, 0}, {}, 0, 18, {0xFF, 0xFF}},
      {{0, 300, -1000}, {}, 0, 18, {0xFF, 0xFF, 0x00, 0x00, 0x00}},  // clamped above
      {{0, 0, 0}, {0, 1, 0, 0}, 0, 13, {0x80, 0x00}},                 // w 0
      {{0, 0, 0}, {0, r, 0, r}, 0, 10, {0x1F, 0xFC, 0x01}},           // +y, as DirectionCodec
  };
  Car& car = First();
  for (const ByteCase& c : cases) {
    car.Body().SetOrientation(c.orientation);
    car.Body().SetPosition(c.position);
    car.controls.steering = c.steering;
    uint8_t record[CarStateRecord::kBytes] = {};
    CarStateRecord::Pack(car, noFlags, record);
    EXPECT_EQ(std::vector<uint8_t>(record + c.offset, record + c.offset + c.bytes.size()), c.bytes)
        << "offset " << c.offset << " steering " << c.steering << " x " << c.position.x;
    EXPECT_TRUE(record[50] & CarStateRecord::kActive);
  }
}

TEST_F(CarStateRecordTest, ACarOutOfTheRaceChangesOnlyTheActiveBit) {
  Car& car = First();
  uint8_t before[CarStateRecord::kBytes];
  CarStateRecord::Pack(car, noFlags, before);
  uint8_t after[CarStateRecord::kBytes];
  // The second buffer starts as a copy, because Pack is expected to leave bytes 0 to 49 as they
  // were when the car is out of the world. Moving the car first makes a freshly packed position
  // show up as a difference.
  std::memcpy(after, before, sizeof after);
  car.Body().SetPosition({5, 5, 5});
  car.SetInWorld(false);
  CarStateRecord::Pack(car, noFlags, after);
  EXPECT_EQ(after[50], before[50] & ~0x08);
  EXPECT_EQ(std::memcmp(after, before, 50), 0);
}

TEST_F(CarStateRecordTest, AnOnlineEjectionSetsBit5AloneAndEachReaderSeesItOnce) {
  KindRaceState::gameKind = GameRaceState::kGameOnlineMultiplayer;
  Car& car = First();
  uint8_t quiet[CarStateRecord::kBytes], thrown[CarStateRecord::kBytes];
  CarStateRecord::Pack(car, noFlags, quiet);
  car.ejection.driverOut = true;
  car.ejection.start = {100, 20, 100};  // nowhere near the car
  CarStateRecord::Pack(car, noFlags, thrown);
  EXPECT_EQ(thrown[50], quiet[50] | CarStateRecord::kEjected);
  EXPECT_EQ(std::memcmp(thrown + 4, quiet + 4, 46), 0) << "the body fields still describe the car";

  // The recorder's snapshot reads the same event with its own mark; the
  // network's next record no longer repeats it.
  car.ejection.driverOut = false;
  CarOneShotEvents::Take(car, car.replay.recorderMarks);  // its first look
  car.ejection.driverOut = true;
  EXPECT_TRUE(CarOneShotEvents::Take(car, car.replay.recorderMarks).driverThrown);
  EXPECT_FALSE(CarOneShotEvents::Take(car, car.replay.recorderMarks).driverThrown);
  // The driver went in and out again since the last Pack, but this reader found him out both times
  // it looked, so for it nothing new has happened.
  CarStateRecord::Pack(car, noFlags, thrown);
  EXPECT_FALSE(thrown[50] & CarStateRecord::kEjected);

  // Elsewhere the record carries the throw instead of the body.
  KindRaceState::gameKind = 0;
  car.ejection.driverOut = false;
  // This record is needed for its side effect: the network's reader sees the driver back in.
  // Without it the next Pack would again find him out twice running and leave the bit clear.
  CarStateRecord::Pack(car, noFlags, thrown);
  car.ejection.driverOut = true;
  CarStateRecord::Pack(car, noFlags, thrown);
  EXPECT_TRUE(thrown[50] & CarStateRecord::kEjected);
  // (100 + 1000) / 2000 is 0.55 of the range, and 0.55 * 16777215 is 0x8CCCCC, of which this is
  // the high byte.
  EXPECT_EQ(thrown[15], 0x8C);  // x 100 of -1000..1000
  const Vector3 secondAt = Second().Body().Position();
  CarStateRecord::Apply(thrown, Second());
  EXPECT_EQ(Second().Body().Position().x, secondAt.x) << "a thrown record moves the driver, not the body";
  EXPECT_NEAR(Second().ejection.start.x, 100.0f, 0.001f);
}

TEST_F(CarStateRecordTest, ApplySetsPoseGearAndWheelsWithinTheFieldsQuanta) {
  Car& from = First();
  Car& to = Second();
  from.Body().SetPosition({12.345f, 3.5f, -77.25f});
  Quaternion q{0.2f, -0.4f, 0.1f, 0.8888f};
  const float n = std::sqrt(q.Dot(q));
  // The rotation is brought to unit length so that its dot product with the decoded one can be
  // held against 1.
  q = q * (1.0f / n);
  from.Body().SetOrientation(q);
  from.Body().linearVelocity = {30.0f, -1.0f, 12.0f};
  from.Body().angularVelocity = {0.5f, -2.0f, 0.25f};
  from.GetDrivetrain().gearbox.SetGear(2);
  for (int i = 0; i < 4; ++i) {
    SuspensionState& s = from.suspensionStates[i];
    // Places the wheels at 0.2, 0.4, 0.6 and 0.8 of their travel: four different values, none at
    // an end of the range where clamping could hide an error.
    s.length = s.minLength + (s.maxLength - s.minLength) * 0.25f * float(i + 1) * 0.8f;
    from.Wheel(i).spin = 40.0f + float(i);
  }
  uint8_t record[CarStateRecord::kBytes];
  CarStateRecord::Pack(from, noFlags, record);
  CarStateRecord::Apply(record, to);

  const Vector3 p = to.Body().Position();
  // The tolerance is one whole level of the field, its range over its highest code: 2000 /
  // 16777215 is about 0.00012 for x and z, 300 / 65535 about 0.0046 for the height.
  EXPECT_NEAR(p.x, 12.345f, 2000.0f / 16777215.0f);
  EXPECT_NEAR(p.y, 3.5f, 300.0f / 65535.0f);
  EXPECT_NEAR(p.z, -77.25f, 2000.0f / 16777215.0f);
  const Quaternion got = to.Body().orientation;
  // A quaternion and its negative are the same rotation, hence the absolute value.
  EXPECT_GT(std::fabs(got.Dot(q)), 0.99999f);
  EXPECT_NEAR(to.Body().linearVelocity.x, 30.0f, 200.0f / 16383.0f);
  EXPECT_NEAR(to.Body().angularVelocity.y, -2.0f, 40.0f / 4095.0f);
  EXPECT_EQ(to.GetDrivetrain().gearbox.currentGear, 2);
  for (int i = 0; i < 4; ++i) {
    const SuspensionState& a = from.suspensionStates[i];
    const SuspensionState& b = to.suspensionStates[i];
    EXPECT_NEAR(b.length, a.length, (a.maxLength - a.minLength) / 255.0f) << "wheel " << i;
    EXPECT_NEAR(to.Wheel(i).spin, 40.0f + float(i), 900.0f / 65535.0f) << "wheel " << i;
  }
  // A peer's gear code beyond the gearbox stops at its top gear.
  record[50] = uint8_t((record[50] & ~7) | 7);
  CarStateRecord::Apply(record, to);
  EXPECT_EQ(to.GetDrivetrain().gearbox.currentGear, to.GetDrivetrain().gearbox.numGears);
}

TEST_F(CarStateRecordTest, ARecordOfAResetPostsTheResetRequest) {
  Car& from = First();
  uint8_t record[CarStateRecord::kBytes];
  // The first look only notes the teleport count and reports nothing. The increment below is then
  // a change against that count.
  CarStateRecord::Pack(from, noFlags, record);
  EXPECT_FALSE(record[50] & CarStateRecord::kResetting);
  ++from.replay.teleports;  // as a teleport does
  CarStateRecord::Pack(from, noFlags, record);
  ASSERT_TRUE(record[50] & CarStateRecord::kResetting);
  // Empties the list of ids gathered so far, so that a request found after the frame stems from
  // this Apply.
  race->TakeMessageIds();
  CarStateRecord::Apply(record, Second());
  race->Frame();
  const std::vector<int32_t> ids = race->TakeMessageIds();
  ASSERT_NE(std::find(ids.begin(), ids.end(), msg::kResetRequest), ids.end());
  for (const Message& m : race->messages) EXPECT_NE(m.id, msg::kResetRequest);
  CarStateRecord::Pack(from, noFlags, record);
  EXPECT_FALSE(record[50] & CarStateRecord::kResetting) << "one record per reset";
  // The third flag holds the bit up with no new teleport, whereas a changed count shows in one
  // record only.
  CarStateRecord::Pack(from, {false, false, true}, record);
  EXPECT_TRUE(record[50] & CarStateRecord::kResetting) << "while the participant's reset runs";
}

TEST_F(CarStateRecordTest, AStuntThrowLetsGoOfTheControlsAndReplaysTheTutorialsLaunch) {
  // A stunt car's record of its driver's throw: the thrower's controls are
  // let go, and while a tutorial plays its launch (6004 for player 1) is
  // played too; no driver is thrown a second time by the record.
  KindRaceState::rulesKind = GameRaceState::kRulesStunt;
  Car& from = First();
  test::ScriptedPlayer& receiver = *race->players[1];
  uint8_t record[CarStateRecord::kBytes];
  CarStateRecord::Pack(from, noFlags, record);
  // The bit is set by hand, as First's own driver is never thrown in this test.
  record[50] |= CarStateRecord::kEjected;
  for (const bool tutorial : {false, true}) {
    SCOPED_TRACE(tutorial);
    Player::race.tutorial = tutorial;
    // Both inputs are set anew on each pass, since the pass before has let go of them and a zero
    // would prove nothing.
    receiver.steering = receiver.throttle = 0.5f;
    race->TakeMessageIds();
    CarStateRecord::Apply(record, Second());
    race->Frame();
    EXPECT_EQ(receiver.steering, 0.0f);
    EXPECT_EQ(receiver.throttle, 0.0f);
    EXPECT_EQ(Second().controls.throttle, 0.0f) << "the stunt's throttle goes to the throw";
    int launches = 0;
    for (const Message& m : race->messages)
      if (m.id == msg::kLaunch) {
        ++launches;
        EXPECT_EQ(m.argument, 1);
      }
    EXPECT_EQ(launches, tutorial ? 1 : 0);
    EXPECT_FALSE(Second().driver.InWorld());
  }
  // This flag is static and TearDown does not touch it, so it would carry over into later tests.
  Player::race.tutorial = false;
}

TEST_F(CarStateRecordTest, TheAlternateLookIsTheGhostOfACarJustPutBack) {
  // The sender's ghost goes out in bit 6 of the record its network state
  // carries; the receiving car turns ghost (its drawing's flag and its
  // body's pass-through bit) and back.
  GameReplay::Install<RaceRecordings>();
  GameReplay::Acquire();
  test::ScriptedPlayer& sender = *race->players[0];
  test::ScriptedPlayer& receiver = *race->players[1];
  sender.networkRecord = std::make_unique<PlayerNetworkRecord>();
  // Both changes are made twice, so a receiver that can turn ghost but not back, or only once,
  // fails.
  for (const bool ghost : {true, false, true, false}) {
    SCOPED_TRACE(ghost);
    sender.ghost = ghost;
    Player::SendStateToNetwork(sender);
    PlayerNetworkRecord::Payload sent = sender.networkRecord->Lock();
    sender.networkRecord->Unlock();
    // The car's record starts 3 bytes into the payload.
    const uint8_t* record = sent.data() + 3;
    EXPECT_EQ((record[50] & CarStateRecord::kAlternateLook) != 0, ghost);
    CarStateRecord::Apply(record, Second());
    EXPECT_EQ(receiver.ghost, ghost);
    EXPECT_EQ((Second().Body().flags & Player::kGhostBit) != 0, ghost);
  }
  GameReplay::Release();
  GameReplay::Install(nullptr);
}

TEST_F(CarStateRecordTest, TheDamageRecordCarriesTheHealthsAndLeavesTheFirstFourBytes) {
  Car& from = First();
  from.Wheel(2).health = 0.5f;
  from.engineHealth = 0.2f;
  from.extraHealth[1] = 0.0f;
  uint8_t record[CarStateRecord::kDamageBytes];
  // The fill value shows which bytes PackDamage leaves alone: the first four must still hold it
  // afterwards.
  std::memset(record, 0xEE, sizeof record);
  CarStateRecord::PackDamage(from, record);
  // A health of 0..1 becomes 0..255, rounded. Wheel 2 at 0.5 gives 127.5 and so 128 in byte 6,
  // after wheels 0 and 1 in bytes 4 and 5; the engine at 0.2 gives 51 in byte 16; the extra health
  // set to 0 is the last byte.
  const uint8_t expected[CarStateRecord::kDamageBytes] = {0xEE, 0xEE, 0xEE, 0xEE, 255, 255, 128, 255, 0, 0,
                                                          0,    0,    255,  255,  255, 255, 51,  255, 0};
  EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
  CarStateRecord::UnpackDamage(record, Second());
  EXPECT_NEAR(Second().Wheel(2).health, 0.5f, 1.0f / 255.0f);
  EXPECT_NEAR(Second().engineHealth, 0.2f, 1.0f / 255.0f);
  EXPECT_EQ(Second().extraHealth[1], 0.0f);
}

}  // namespace
}  // namespace vv
