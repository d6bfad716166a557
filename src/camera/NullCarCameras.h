#pragma once

#include "car/CarCameras.h"

namespace vv {

// No cameras to switch.
// Stand-in: the camera manager's choice of the camera that follows a car.
class NullCarCameras : public CarCameras {
 public:
  void ActivateFor(Car&) override;
};

}  // namespace vv
