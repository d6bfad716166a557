#pragma once

// The car's own copies of its data, taken from a loaded and tuned
// CarParameters when the car is made and when its physics is reset: what
// the force model, the suspension and the wheels read every step.

#include "car/CarParameters.h"
#include "core/Vector3.h"

namespace vv {

struct CarPhysics {
  float speedLimit = 0.0f;  // m/s
  float mass = 0.0f;        // the body without its wheels
  float massFudgeFactor = 1.0f;
  float durability = 0.0f;
  float windowBrightness = CarParameters::kDefaultWindowBrightness;
  int driverAnimId = 0;
  Vector3 driverLoc;
  // Model space: the model's reference point plus the data's offsets.
  Vector3 centerOfMass, centerOfDownforce;
  // As tuned; its turn angles stay in degrees, the car uses the two below.
  BodyParameters body;
  float tireTurnAngleIn = 0.0f, tireTurnAngleOut = 0.0f;  // radians
  float totalMass = 0.0f;  // body plus four wheels
  Vector3 driverSeat;      // relative to the centre of mass
};

struct CarAxleSuspension {
  bool independent = false;
  float minLength = 0, maxLength = 0, restLength = 0;
  float bumperLength = 0, bumperConst = 0, bumperRestitution = 0;
  float camberChangeIn = 0, camberChangeOut = 0;
  float springStiffness = 0;  // N/m: a quarter of the weight at the default compression
  float bumpDamping = 0, reboundDamping = 0;  // N s/m
  float rollbarStiffness = 0;
  float camberAngle = 0, camberChangeUp = 0, camberChangeDown = 0;  // radians
};

struct CarTires {
  AxleTires axle[2];
  int meshId = 0, skinId = 0;
};

}  // namespace vv
