#pragma once

// Gives a demo car its body without its files: body.ini's whole box (model
// coordinates (-0.9, 0.28, -2.26) to (0.9, 1.26, 2.26)) about the centre of
// mass, its inertia and the areas it shows along its axes, and the wheels
// at the corners of its footprint.

#include "car/Car.h"

namespace vv::test {

inline void BuildDemoBody(Car& car) {
  car.SetCollisionBox({-0.9f, 0.28f, -2.26f}, {0.9f, 1.26f, 2.26f});
  const float hubY = car.Tires().axle[kFrontAxle].radius - car.Physics().centerOfMass.y;
  const Vector3 rest[4] = {{0.75f, hubY, 1.3f}, {-0.75f, hubY, 1.3f}, {-0.75f, hubY, -1.2f}, {0.75f, hubY, -1.2f}};
  for (int i = 0; i < 4; ++i) car.wheelRestPositions[i] = rest[i];
  car.SetUpWheels();
}

}  // namespace vv::test
