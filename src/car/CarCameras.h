#pragma once

// What a car needs of the camera manager: after a teleport the cameras that
// follow the car are seated on it again instead of swinging over. The
// camera subsystem implements it and start-up installs it.

#include "core/RefCounted.h"

namespace vv {

class Car;

class CarCameras : public RefCounted<CarCameras> {
 public:
  virtual ~CarCameras() = default;
  virtual void ActivateFor(Car& car) = 0;
};

}  // namespace vv
