// What the race asks of a car's recorders through the car's interface:
// the mode with the car's replay state, the stop time after the car clock,
// the stop that gives the buffers back, and the lost wheel a replay takes
// off again. The game's 1017 (a stunt tutorial's replay ended) makes the
// first participant's car record afresh.

#include <gtest/gtest.h>

#include "RecorderTestSupport.h"
#include "game/GameMessages.h"
#include "game/flow/GameFlow.h"
#include "replay/RecorderPools.h"
#include "replay/ReplayCarRecorders.h"

namespace vv {
namespace {

using ReplayCarRecordersTest = test::PosedCarTest;

TEST_F(ReplayCarRecordersTest, TheRaceSetsTheModeTheStopTimeAndTheStop) {
  CarRecorders& recorders = *CarRecorders::Instance();
  Car& c = car();
  CarRecorderPair& pair = *CarRecorderPair::Of(c);
  // The race's start set mode 1.
  EXPECT_EQ(c.replay.state, kReplayRecording);
  EXPECT_EQ(pair.car.kind, CarRecorder::kRecord);
  c.clockMs = 0;
  recorders.StepCar(c, true);
  EXPECT_TRUE(pair.car.HasBuffer());
  // The race's end and the online stunt reset: ms after the car clock.
  c.clockMs = 4000;
  recorders.ExtendRecording(c, 1500);
  EXPECT_EQ(pair.car.stopMs, 5500);
  recorders.SetResetTime(c, 10000);
  EXPECT_EQ(pair.car.stopMs, 14000);
  // A lost wheel is kept for the replay, which takes it off again.
  c.tireLost = true;
  c.lostWheel = 2;
  recorders.StepCar(c, true);
  recorders.SetDriverOutState(c, kReplayPlaying);
  EXPECT_EQ(c.replay.state, kReplayPlaying);
  EXPECT_EQ(pair.car.kind, CarRecorder::kPlay);
  EXPECT_EQ(c.replay.lostWheel, 2);
  EXPECT_EQ(c.replay.lostWheelTimeMs, 4000);
  EXPECT_FALSE(c.replay.lostWheelApplied);
  // Playing, no stop time is set.
  recorders.ExtendRecording(c, 1500);
  EXPECT_EQ(pair.car.stopMs, -1);
  // The stop gives both buffers back.
  const int32_t held = RecorderPools::Program().HeldBuffers();
  recorders.ResetForPlayer(c);
  EXPECT_EQ(c.replay.state, kReplayLive);
  EXPECT_FALSE(pair.car.HasBuffer());
  EXPECT_EQ(RecorderPools::Program().HeldBuffers(), held - 1);
  // A new recording forgets the wheel.
  recorders.SetDriverOutState(c, kReplayRecording);
  EXPECT_EQ(c.replay.lostWheel, -1);
  EXPECT_EQ(pair.lostWheel, -1);
}

TEST_F(ReplayCarRecordersTest, AfterATutorialReplayTheFirstCarRecordsAfresh) {
  Car& c = car();
  CarRecorderPair& pair = *CarRecorderPair::Of(c);
  for (int32_t t = 0; t <= 1000; t += 10) {
    Pose(t, 20.0f);
    c.clockMs = t;
    CarRecorders::Instance()->StepCar(c, true);
  }
  ASSERT_EQ(pair.car.count, 6);
  CarRecorders::Instance()->SetDriverOutState(c, kReplayPlaying);
  GameFlow* game = GameFlow::Acquire();
  game->Participants().push_back(race->players[0].get());
  Message m;
  m.id = msg::kDriverOutReset;
  m.SetCategory();
  game->HandleMessage(m);
  game->Participants().clear();
  GameFlow::Release();
  EXPECT_EQ(c.replay.state, kReplayRecording);
  EXPECT_EQ(pair.car.kind, CarRecorder::kRecord);
  EXPECT_EQ(pair.driver.kind, CarRecorder::kRecord);
  // The tutorial's keyframes are gone: the attempt records from its start.
  Pose(2000, 20.0f);
  c.clockMs = 2000;
  CarRecorders::Instance()->StepCar(c, true);
  EXPECT_EQ(pair.car.count, 1);
  EXPECT_EQ(test::TimesOf(test::CarKeyframesOf(pair.car.stream)), (std::vector<int32_t>{2000}));
}

}  // namespace
}  // namespace vv
