// The car recorder on a demo car posed by hand: when keyframes are written,
// where recording stops, how playback applies them, and what it does with
// keyframes a peer sends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RecorderTestSupport.h"
#include "car/CarAudio.h"
#include "car/CarPart.h"
#include "replay/RecorderPools.h"

namespace vv {
namespace {

using test::CarKeyframesOf;
using test::TimesOf;

using CarRecorderTest = test::PosedCarTest;

std::vector<int32_t> Every(int32_t from, int32_t to, int32_t step) {
  std::vector<int32_t> v;
  for (int32_t t = from; t <= to; t += step) v.push_back(t);
  return v;
}

TEST_F(CarRecorderTest, AStraightDriveWritesAKeyframeEvery200Ms) {
  CarRecorder recorder;
  recorder.Start(CarRecorder::kRecord);
  RecordStraight(recorder, 0, 1000, 20.0f);
  // The keyframe at 0 leaves the end time at 0: the next step is no jump.
  EXPECT_EQ(TimesOf(CarKeyframesOf(recorder.stream)), Every(0, 1000, 200));
  EXPECT_EQ(recorder.count, 6);
  EXPECT_EQ(recorder.endMs, 1000);
}

TEST_F(CarRecorderTest, AVelocityJumpOver6MsForcesAKeyframeAtThatStep) {
  CarRecorder recorder;
  recorder.Start(CarRecorder::kRecord);
  RecordStraight(recorder, 0, 1040, 20.0f);
  // A change of 6 m/s between two steps is not yet a jump; the wall's 7 is.
  RecordStraight(recorder, 1050, 1050, 14.0f);
  RecordStraight(recorder, 1060, 1260, 7.0f);
  EXPECT_EQ(TimesOf(CarKeyframesOf(recorder.stream)), (std::vector<int32_t>{0, 200, 400, 600, 800, 1000, 1060, 1260}));
}

TEST_F(CarRecorderTest, DuringContactTheStepBeforeIsWrittenEvery200Ms) {
  CarRecorder recorder;
  recorder.Start(CarRecorder::kRecord);
  RecordStraight(recorder, 0, 1090, 20.0f);
  for (int32_t t = 1100; t <= 1600; t += 10) {
    Pose(t, 20.0f);
    car().lastContactTimeMs = t;  // touching a wall every step
    recorder.Record(car(), t);
  }
  const std::vector<CarKeyframe> keyframes = CarKeyframesOf(recorder.stream);
  // The contact's keyframes hold the step before each check: 1090, then 200
  // ms after it 1280, then 1470.
  EXPECT_EQ(TimesOf(keyframes), (std::vector<int32_t>{0, 200, 400, 600, 800, 1000, 1090, 1280, 1470}));
  EXPECT_NEAR(keyframes[6].position.x, 20.0f * 1.09f, 0.001f);
  EXPECT_EQ(recorder.contactKeyframeMs, 1470);
}

TEST_F(CarRecorderTest, RecordingStopsSilentlyWithin512BytesOfTheBuffer) {
  CarRecorder recorder;
  recorder.Start(CarRecorder::kRecord);
  // A jump every step: a keyframe every step, with big differences.
  uint32_t lastPosition = 0;
  int32_t t = 0;
  for (; t < 200000; t += 10) {
    Pose(t, (t / 10) % 2 ? 30.0f : -30.0f, float((t * 7919) % 1000) - 500.0f);
    recorder.Record(car(), t);
    if (recorder.stream.WritePosition() == lastPosition) break;
    lastPosition = recorder.stream.WritePosition();
  }
  ASSERT_LT(t, 200000) << "recording never stopped";
  EXPECT_EQ(recorder.held.bytes, 138000u);
  EXPECT_GE(lastPosition / 8, 137488u);
  EXPECT_LT(lastPosition / 8, 138000u);
  EXPECT_EQ(CarKeyframesOf(recorder.stream).size(), size_t(recorder.count));
}

TEST_F(CarRecorderTest, AStopTimeEndsTheRecording) {
  CarRecorder recorder;
  recorder.Start(CarRecorder::kRecord);
  recorder.stopMs = 500;
  RecordStraight(recorder, 0, 1000, 20.0f);
  EXPECT_EQ(TimesOf(CarKeyframesOf(recorder.stream)), (std::vector<int32_t>{0, 200, 400}));
}

// A recording with keyframes 200 ms apart and, around a jump at 1050, two
// that are not.
class CarPlaybackTest : public CarRecorderTest {
 protected:
  void SetUp() override {
    CarRecorderTest::SetUp();
    recorder.Start(CarRecorder::kRecord);
    car().controls.steering = 0.5f;
    RecordStraight(recorder, 0, 1040, 20.0f);
    RecordStraight(recorder, 1050, 1600, 10.0f);
    keyframes = CarKeyframesOf(recorder.stream);
    recorder.Start(CarRecorder::kPlay);
  }
  // Far from every recorded pose.
  void Park() {
    car().Body().SetPosition({100.0f, 50.0f, 100.0f});
    car().controls = {};
  }
  CarRecorder recorder;
  std::vector<CarKeyframe> keyframes;
};

// Notes the gears whose shift sound plays.
class ShiftNotingAudio : public CarAudio {
 public:
  void InitChassisState(ChassisSound&) override {}
  void InitEngine(EngineSound&) override {}
  void InitSurfaceState(SurfaceSound&) override {}
  void InitImpactState(ImpactSound&) override {}
  void PlayGearShift(EngineSound&, int gear) override { gears.push_back(gear); }
  void TriggerEvent(int, const RigidBody&, float) override {}
  std::vector<int> gears;
};

TEST_F(CarRecorderTest, PlaybackShiftsWithTheShiftSoundAndReversesWhereTheRecordingDid) {
  CarRecorder recorder;
  recorder.Start(CarRecorder::kRecord);
  Player& player = *race->players[0];
  Drivetrain& drivetrain = car().GetDrivetrain();
  ASSERT_GE(drivetrain.gearbox.numGears, 3);
  const int firstGear = drivetrain.gearbox.currentGear;
  for (int32_t t = 0; t <= 1200; t += 10) {
    Pose(t, 20.0f);
    drivetrain.gearbox.SetGear(t < 400 ? 2 : 3);
    player.reverse = t >= 600 && t < 800;
    recorder.Record(car(), t);
  }
  drivetrain.gearbox.SetGear(2);
  player.reverse = false;
  ShiftNotingAudio audio;
  EngineSound sound;
  drivetrain.audio = &audio;
  drivetrain.engineSound = &sound;
  recorder.Start(CarRecorder::kPlay);
  std::vector<int32_t> reversing;
  for (int32_t t = 0; t <= 1000; t += 10) {
    recorder.Play(car(), t);
    if (player.reverse) reversing.push_back(t);
  }
  drivetrain.audio = nullptr;
  drivetrain.engineSound = nullptr;
  EXPECT_EQ(audio.gears, (std::vector<int>{3})) << "one shift, at 400 ms";
  EXPECT_EQ(drivetrain.gearbox.currentGear, 3);
  EXPECT_EQ(reversing, Every(600, 790, 10));
  drivetrain.gearbox.SetGear(firstGear);
}

TEST_F(CarPlaybackTest, AtAKeyframesTimeThatKeyframeIsAppliedExactly) {
  ASSERT_EQ(TimesOf(keyframes), (std::vector<int32_t>{0, 200, 400, 600, 800, 1000, 1050, 1250, 1450}));
  for (int32_t t = 0; t <= 400; t += 10) recorder.Play(car(), t);
  const RigidBody& body = car().Body();
  EXPECT_EQ(body.Position().x, keyframes[2].position.x);
  EXPECT_EQ(body.Position().z, keyframes[2].position.z);
  EXPECT_EQ(body.linearVelocity.x, keyframes[2].velocity.x);
  EXPECT_FLOAT_EQ(body.orientation.w, keyframes[2].orientation.w);
}

TEST_F(CarPlaybackTest, BetweenKeyframes200MsApartThePoseFollowsTheirInterpolation) {
  for (int32_t t = 0; t <= 300; t += 10) recorder.Play(car(), t);
  // Constant speed: the interpolation is the straight line.
  EXPECT_NEAR(car().Body().Position().x, 20.0f * 0.3f, 0.002f);
}

TEST_F(CarPlaybackTest, BetweenKeyframesNot200MsApartOnlyTheControlsAreSet) {
  for (int32_t t = 0; t <= 1000; t += 10) recorder.Play(car(), t);
  Park();
  recorder.Play(car(), 1020);
  EXPECT_EQ(car().Body().Position().x, 100.0f);
  EXPECT_NE(car().controls.steering, 0.0f);
  EXPECT_EQ(car().controls.steering, keyframes[5].steering);  // both keyframes steer alike
  recorder.Play(car(), 1050);
  EXPECT_EQ(car().Body().Position().x, keyframes[6].position.x);
}

TEST_F(CarPlaybackTest, TheLastKeyframeIsNeverApplied) {
  for (int32_t t = 0; t <= 1240; t += 10) recorder.Play(car(), t);
  Park();
  // Each step that reads the last keyframe rewinds the stream instead; the
  // end time stops the steps after it.
  for (int32_t t = 1250; t <= 1700; t += 10) recorder.Play(car(), t);
  EXPECT_EQ(car().Body().Position().x, 100.0f);
  EXPECT_EQ(recorder.stream.ReadPosition(), 0u);
  EXPECT_EQ(recorder.endMs, 1450);
}

TEST_F(CarRecorderTest, KeyframesSentWhileRecordingRebuildTheRecordingOnAPeerBitForBit) {
  // Sent a keyframe per record between recorded stretches, as a performing
  // machine streams its car.
  CarRecorder sender, receiver;
  sender.Start(CarRecorder::kRecord);
  size_t largest = 0;
  int sent = 0;
  auto send = [&] {
    for (;;) {
      BitStream record;
      if (!sender.NextForNetwork(record)) return;
      largest = std::max<size_t>(largest, record.UsedBytes());
      BitStream in(record.Data(), record.UsedBytes());
      ASSERT_TRUE(receiver.AppendFromStream(in));
      ++sent;
    }
  };
  RecordStraight(sender, 0, 630, 20.0f);
  send();
  RecordStraight(sender, 640, 1600, 35.0f);
  send();
  EXPECT_EQ(sent, sender.count);
  EXPECT_GT(sent, 5);
  ASSERT_EQ(receiver.stream.WritePosition(), sender.stream.WritePosition());
  EXPECT_EQ(std::memcmp(receiver.stream.Data(), sender.stream.Data(), sender.stream.WritePosition() / 8), 0);
  // One keyframe fits a record beside its index byte.
  EXPECT_LE(largest, 254u);
  BitStream none;
  EXPECT_FALSE(sender.NextForNetwork(none));
}

TEST_F(CarPlaybackTest, KeyframesAPeerSendsPlayBackAsTheRecordingDoes) {
  // The sender packs each keyframe again through its own coder, as the
  // network streams a recording.
  BitStream wire;
  CarKeyframePacked sender;
  std::vector<uint32_t> ends;
  for (const CarKeyframe& k : keyframes) {
    sender.FromKeyframe(k);
    sender.Write(wire);
    ends.push_back(wire.WritePosition());
  }
  CarRecorder receiver;
  BitStream in(wire.Data(), wire.UsedBytes());
  for (size_t i = 0; i < keyframes.size(); ++i) ASSERT_TRUE(receiver.AppendFromStream(in)) << i;
  EXPECT_EQ(receiver.count, int32_t(keyframes.size()));
  EXPECT_EQ(receiver.endMs, 1450);
  const std::vector<CarKeyframe> appended = CarKeyframesOf(receiver.stream);
  ASSERT_EQ(appended.size(), keyframes.size());
  for (size_t i = 0; i < keyframes.size(); ++i) {
    CarKeyframe a = appended[i], b = keyframes[i];
    a.contactTime = b.contactTime = 0;  // never sent
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
  }
  // Played back, the appended keyframe at 400 is applied exactly.
  receiver.Start(CarRecorder::kPlay);
  for (int32_t t = 0; t <= 400; t += 10) receiver.Play(car(), t);
  EXPECT_EQ(car().Body().Position().x, keyframes[2].position.x);
}

TEST_F(CarPlaybackTest, AThrownDriversKeyframeThrowsHimOnceAndTheCarRunsOnItsOwnAfterIt) {
  // Keyframes 200 ms apart, the second the driver's throw.
  std::vector<CarKeyframe> sent(keyframes.begin(), keyframes.begin() + 4);
  sent[1].ejected = 1;
  sent[1].position = {3.0f, 4.0f, 5.0f};
  BitStream wire;
  CarKeyframePacked sender;
  for (const CarKeyframe& k : sent) {
    sender.FromKeyframe(k);
    sender.Write(wire);
  }
  recorder.ReleaseBuffer();
  CarRecorder receiver;
  BitStream in(wire.Data(), wire.UsedBytes());
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_TRUE(receiver.AppendFromStream(in));
  receiver.Start(CarRecorder::kPlay);
  for (int32_t t = 0; t <= 190; t += 10) receiver.Play(car(), t);
  Park();
  receiver.Play(car(), 200);
  EXPECT_TRUE(car().ejection.driverOut);
  EXPECT_TRUE(car().driver.InWorld());
  EXPECT_NEAR(car().ejection.start.x, 3.0f, 0.001f);
  EXPECT_EQ(car().Body().Position().x, 100.0f);  // the throw's pose is the driver's
  car().driver.SetInWorld(false);
  for (int32_t t = 210; t <= 390; t += 10) receiver.Play(car(), t);
  EXPECT_FALSE(car().driver.InWorld());
  EXPECT_EQ(car().Body().Position().x, 100.0f);
}

TEST_F(CarPlaybackTest, AHangingPartKeepsItsPlaceOnTheCarAKeyframeMoves) {
  auto owned = std::make_unique<CarPart>();
  CarPart& hood = *owned;
  car().AddPart(std::move(owned));
  hood.state = kPartUnlocked;
  car().Body().SetPosition({0.0f, 1.0f, 5.0f});
  car().Body().SetOrientation({});
  hood.body.transform = car().Body().transform;
  hood.body.transform.SetTranslation({0.5f, 2.0f, 6.0f});
  CarKeyframe k = keyframes[2];
  k.position = {10.0f, 1.0f, 5.0f};
  k.orientation = {};
  CarRecorder::ApplyKeyframe(car(), k);
  EXPECT_NEAR(hood.body.Position().x, 10.5f, 1e-4f);
  EXPECT_NEAR(hood.body.Position().y, 2.0f, 1e-4f);
  EXPECT_NEAR(hood.body.Position().z, 6.0f, 1e-4f);
}

TEST_F(CarPlaybackTest, BytesThatAreNoKeyframeAppendNothing) {
  CarRecorder receiver;
  const uint8_t cut[5] = {0, 0, 0, 7, 0xFF};  // a time, then too little
  BitStream in(cut, sizeof cut);
  EXPECT_FALSE(receiver.AppendFromStream(in));
  EXPECT_EQ(receiver.stream.WritePosition(), 0u);
  EXPECT_EQ(receiver.count, 0);
  // A full buffer takes nothing either.
  BitStream wire;
  CarKeyframePacked sender;
  sender.FromKeyframe(keyframes[0]);
  sender.Write(wire);
  receiver.stream.SetWritePosition((138000u - 100u) * 8u);
  BitStream again(wire.Data(), wire.UsedBytes());
  EXPECT_FALSE(receiver.AppendFromStream(again));
  EXPECT_EQ(receiver.stream.WritePosition(), (138000u - 100u) * 8u);
}

TEST(CarKeyframeInterpolate, MeetsBothEndsAndMovesAtConstantAcceleration) {
  CarKeyframe a, b;
  a.time = 1000;
  b.time = 1200;
  a.velocity = {10.0f, 0.0f, 0.0f};
  b.velocity = {12.0f, 0.0f, -2.0f};
  b.position = {2.2f, 0.0f, -0.2f};  // x: 10 m/s plus 10 m/s² from the start
  a.steering = -1.0f;
  b.steering = 1.0f;
  a.gearCode = 3;
  b.gearCode = 4;
  const float r = std::sqrt(0.5f);
  b.orientation = {0.0f, r, 0.0f, r};  // a quarter turn about y
  struct Case {
    float f;
    float x, z;
  };
  // z: the speed change fits a late start at d = 0 (G = -0.2, E = -10).
  for (const Case& c : {Case{0.0f, 0.0f, 0.0f}, Case{0.5f, 1.05f, -0.05f}, Case{1.0f, 2.2f, -0.2f}}) {
    const CarKeyframe k = CarKeyframe::Interpolate(a, b, c.f);
    EXPECT_NEAR(k.position.x, c.x, 1e-5f) << c.f;
    EXPECT_NEAR(k.position.z, c.z, 1e-5f) << c.f;
    EXPECT_EQ(k.gearCode, 3);
  }
  const CarKeyframe half = CarKeyframe::Interpolate(a, b, 0.5f);
  EXPECT_EQ(half.time, 1100);
  EXPECT_EQ(half.steering, 0.0f);
  EXPECT_NEAR(half.orientation.y, std::sin(0.3926991f), 1e-5f);  // an eighth turn
  EXPECT_NEAR(half.velocity.x, 11.0f, 1e-6f);
  // A speed change that needs a late start: 10 m/s until d, then 10 m/s²
  // (G = 0.1, E = 10 give d = 0.2 - sqrt(0.02)).
  CarKeyframe c = a, e = b;
  e.position = {2.1f, 0.0f, 0.0f};
  e.velocity = {12.0f, 0.0f, 0.0f};
  const float d = 0.2f - std::sqrt(0.02f);
  EXPECT_NEAR(CarKeyframe::Interpolate(c, e, d / 0.2f).position.x, 10.0f * d, 1e-5f);
  EXPECT_NEAR(CarKeyframe::Interpolate(c, e, 1.0f).position.x, 2.1f, 1e-5f);
}

}  // namespace
}  // namespace vv
