#pragma once

#include "car/CarRecorders.h"

namespace vv {

// Records and plays nothing.
// Stand-in: the replay recorder's car and driver recorders.
class NullCarRecorders : public CarRecorders {
 public:
  void StepCar(Car&, bool) override {}
  void StepDriver(Car&, bool) override {}
};

}  // namespace vv
