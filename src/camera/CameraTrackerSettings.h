#pragma once

// The trackers' tunables. Each is a process-wide record that holds zeros
// until the first tracker that reads it is built; each such construction
// writes the defaults and maps the database table over them, so a value in
// the database wins and later changes of the property reach the trackers.

#include "core/Vector3.h"

namespace vv {

struct PropertyMapping;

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

// "Data.Camera.StuntCameraTracker": the camera behind a flying driver.
struct StuntCameraTrackerSettings {
  float cameraDistance = 0, minTiltHeight = 0, maxTiltHeight = 0;
  float maxTiltAngle = 0;  // in half-turns

  static StuntCameraTrackerSettings& Get();
};
void MapStuntCameraTrackerSettings();

// Where the goal camera stands and what it looks at, per stunt kind:
// "Data.Camera.GoalCameraBasketball", "Data.Camera.GoalCameraTargets" and
// "Data.Camera.GoalCameraLocations".
struct GoalCameraSettings {
  enum Place { kCurling, kDarts, kTollwick, kHighJump, kFieldGoal, kBowling, kPlaces };
  float heightOffset = 0, fovScale = 0;
  Vector3 targets[kPlaces];
  Vector3 soccerTarget;
  Vector3 locations[kPlaces];
  Vector3 soccerLocations[4];

  static GoalCameraSettings& Get();
};
void MapGoalCameraSettings();

// Maps a table of the database with flags 1: a missing table is fatal.
void MapCameraTable(const char* table, const PropertyMapping* mappings);

}  // namespace vv
