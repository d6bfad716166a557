#pragma once

// The trackers' tunables. Both are process-wide records that hold zeros
// until the first car tracker is built; each car tracker's construction
// writes the defaults and maps the database table over them, so a value in
// the database wins and later changes of the property reach the trackers.

namespace vv {

// "Data.Camera.CameraDamageShake": how explosions shake the view.
struct CameraShakeSettings {
  float minInput = 0, maxInput = 0, scaleInput = 0;
  float springCoef = 0, springDamp = 0;
  float rollFactor = 0, verticalFactor = 0;

  static CameraShakeSettings& Get();
};

// "Data.Camera.CarCameraTracker": the chase camera's vertical spring.
struct CarCameraTrackerSettings {
  float verticalVelocityScalar = 0, verticalVelocityMin = 0, verticalVelocityMax = 0;
  float springCoef = 0, springDamp = 0, rotateFactor = 0;

  static CarCameraTrackerSettings& Get();
};

// Defaults, then both tables; a missing table is fatal.
void MapCameraTrackerSettings();

}  // namespace vv
