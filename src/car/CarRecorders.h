#pragma once

// What the car step needs of the replay recorder: each sub-step a car that
// is recording or playing back steps its car recorder and its driver's at
// the car clock. The replay subsystem implements it and start-up installs
// it; while none is installed nothing is recorded.

#include <cstdint>

#include "core/RefCounted.h"

namespace vv {

class Car;

class CarRecorders : public RefCounted<CarRecorders> {
 public:
  virtual ~CarRecorders() = default;
  // Record when `recording`, else play the recorded state into the car.
  virtual void StepCar(Car& car, bool recording) = 0;
  virtual void StepDriver(Car& car, bool recording) = 0;

  // What the race session asks of a car's recorders (nothing while no
  // recorder is built): mode 1 records (and marks the driver as out), 2
  // plays, and the recorders start again.
  virtual void SetDriverOutState(Car& /*car*/, int32_t /*mode*/) {}
  // When an online stunt car is put back after the race is over.
  virtual void SetResetTime(Car& /*car*/, int32_t /*ms*/) {}
  virtual void ResetForPlayer(Car& /*car*/) {}
  // A car still recording at the race's end records this much more of its
  // own time.
  virtual void ExtendRecording(Car& /*car*/, int32_t /*ms*/) {}
};

}  // namespace vv
