/*
 * Connects a car's replay state to its pair of recorders. SetMode starts both recorders in the
 * wanted mode, the step methods then record or play at the car's clock, and Stop ends the work and
 * releases the buffers. A car without a pair still has its state changed, but nothing is recorded
 * or played for it.
 */
#include "replay/ReplayCarRecorders.h"

#include "car/Car.h"
#include "replay/ObjectRecorder.h"

namespace vv {

CarRecorderPair* CarRecorderPair::Of(const Car& car) {
  return static_cast<CarRecorderPair*>(car.Recorders());
}

RecorderStates& RecorderStates::Program() {
  static RecorderStates states;
  return states;
}

void ReplayCarRecorders::StepCar(Car& car, bool recording) {
  CarRecorderPair* pair = CarRecorderPair::Of(car);
  if (!pair) return;
  if (!recording) {
    pair->car.Play(car, car.clockMs);
    return;
  }
  pair->car.Record(car, car.clockMs);
  // The first wheel to come off is kept for playback.
  if (car.tireLost && pair->lostWheel < 0 && car.lostWheel >= 0) {
    pair->lostWheel = car.lostWheel;
    pair->lostWheelTimeMs = car.clockMs;
  }
}

void ReplayCarRecorders::StepDriver(Car& car, bool recording) {
  CarRecorderPair* pair = CarRecorderPair::Of(car);
  if (!pair) return;
  if (recording)
    pair->driver.Record(car.clockMs, car.driver);
  else
    pair->driver.Play(car.driver, car.clockMs);
}

void ReplayCarRecorders::SetMode(int32_t mode, Car& car) {
  CarRecorderPair* pair = CarRecorderPair::Of(car);
  if (mode == kReplayRecording) car.replay.lostWheel = -1;
  // Both recorders are turned off before the new mode is set, so going live leaves them off while
  // the other modes start them again below.
  if (pair && car.replay.state != kReplayLive) {
    pair->car.kind = CarRecorder::kOff;
    pair->driver.kind = CarRecorder::kOff;
  }
  car.replay.state = mode;
  // In stunt rules the props' recorder follows the cars' mode.
  FollowCarRecorderMode(mode);
  if (mode == kReplayLive || !pair) return;
  pair->car.Start(mode);
  pair->driver.Start(mode);
  if (mode == kReplayRecording) {
    pair->lostWheel = -1;
  } else if (mode == kReplayPlaying) {
    // Playback gets the recorded wheel and time through the car, and clearing the applied flag
    // lets the loss happen again on every replay.
    car.replay.lostWheel = pair->lostWheel;
    car.replay.lostWheelTimeMs = pair->lostWheelTimeMs;
    car.replay.lostWheelApplied = false;
  }
}

void ReplayCarRecorders::SetStopTime(Car& car, int32_t ms) {
  CarRecorderPair* pair = CarRecorderPair::Of(car);
  // The stop time is absolute: at clock 5000 with ms 2000 it becomes 7000. Calling again counts
  // from the current clock and replaces the earlier stop time.
  if (pair && car.replay.state == kReplayRecording) pair->car.stopMs = car.clockMs + ms;
}

void ReplayCarRecorders::Stop(Car& car) {
  car.replay.state = kReplayLive;
  DropObjectRecording();
  CarRecorderPair* pair = CarRecorderPair::Of(car);
  if (!pair) return;
  pair->car.kind = CarRecorder::kOff;
  pair->driver.kind = CarRecorder::kOff;
  // SetMode releases nothing itself when it goes live; the explicit release of both buffers
  // happens here.
  pair->car.ReleaseBuffer();
  pair->driver.ReleaseBuffer();
}

}  // namespace vv
