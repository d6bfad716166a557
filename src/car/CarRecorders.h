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

  // What the race session asks of a car's recorders: mode 1 records, 2
  // plays, 0 stops; the car's replay state takes the mode and the
  // recorders start again.
  virtual void SetDriverOutState(Car& /*car*/, int32_t /*mode*/) {}
  // An online stunt car's recording stops this many ms after its clock
  // once the race is over.
  virtual void SetResetTime(Car& /*car*/, int32_t /*ms*/) {}
  // Both recorders stop and give their buffers back.
  virtual void ResetForPlayer(Car& /*car*/) {}
  // A car still recording at the race's end records this much more of its
  // own time (ms after its clock).
  virtual void ExtendRecording(Car& /*car*/, int32_t /*ms*/) {}
};

}  // namespace vv
