#pragma once

// What the car step needs of the replay recorder: each sub-step a car that
// is recording or playing back steps its car recorder and its driver's at
// the car clock. The replay subsystem implements it and start-up installs
// it; while none is installed nothing is recorded.

#include "core/RefCounted.h"

namespace vv {

class Car;

class CarRecorders : public RefCounted<CarRecorders> {
 public:
  virtual ~CarRecorders() = default;
  // Record when `recording`, else play the recorded state into the car.
  virtual void StepCar(Car& car, bool recording) = 0;
  virtual void StepDriver(Car& car, bool recording) = 0;
};

}  // namespace vv
