#pragma once

// What a car needs of the camera manager: its cameras loaded with it, and
// after a teleport the camera that follows the car becomes the active one. The camera subsystem implements
// it and start-up installs it.

#include "core/RefCounted.h"

namespace vv {

class Car;

class CarCameras : public RefCounted<CarCameras> {
 public:
  virtual ~CarCameras() = default;
  virtual void ActivateFor(Car& car) = 0;
  // The car's own cameras, loaded with the car.
  virtual void LoadCarCameras(Car& /*car*/) {}
};

}  // namespace vv
