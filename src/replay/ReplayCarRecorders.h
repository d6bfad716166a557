#pragma once

// The car step's recorders: each car's car and driver recorder, made with
// the car (RecorderStates, handed to the cars as their ReplayKeyframes) and
// stepped, started and stopped through the car alone.
//
// The car's interface names the operations after what the race asks:
//   StepCar / StepDriver     record or play this sub-step at the car clock;
//   SetDriverOutState        sets the recorder mode (0 off, 1 record, 2
//                            play) of both recorders and the car's state,
//                            and in stunt rules the props' recorder's;
//   ExtendRecording,
//   SetResetTime             recording stops this many ms after the car
//                            clock;
//   ResetForPlayer           stops both and gives their buffers back; in
//                            stunt rules the props' recording is dropped.

#include "car/CarRecorders.h"
#include "car/ReplayKeyframes.h"
#include "replay/CarRecorder.h"
#include "replay/DriverRecorder.h"

namespace vv {

// One car's recorders.
struct CarRecorderPair : CarRecorderState {
  CarRecorder car;
  DriverRecorder driver;
  // The wheel the recording saw come off (-1 none) and when: playback
  // takes it off again.
  int32_t lostWheel = -1;
  int32_t lostWheelTimeMs = 0;

  // The car's pair, or null for a car made without the recorders.
  static CarRecorderPair* Of(const Car& car);
};

class RecorderStates : public ReplayKeyframes {
 public:
  CarRecorderState* NewRecorders() override { return new CarRecorderPair; }
  void FreeRecorders(CarRecorderState* state) override { delete state; }
  // The one the program's cars are made with.
  static RecorderStates& Program();
};

class ReplayCarRecorders : public CarRecorders {
 public:
  void StepCar(Car& car, bool recording) override;
  void StepDriver(Car& car, bool recording) override;
  void SetDriverOutState(Car& car, int32_t mode) override { SetMode(mode, car); }
  void SetResetTime(Car& car, int32_t ms) override { SetStopTime(car, ms); }
  void ResetForPlayer(Car& car) override { Stop(car); }
  void ExtendRecording(Car& car, int32_t ms) override { SetStopTime(car, ms); }

  static void SetMode(int32_t mode, Car& car);
  // While recording: the recording stops `ms` after the car clock.
  static void SetStopTime(Car& car, int32_t ms);
  // Mode 0, both buffers back to the pools.
  static void Stop(Car& car);
};

}  // namespace vv
