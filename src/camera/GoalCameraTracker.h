#pragma once

// Tracker type 5: the camera on a stunt's landing area, standing where the
// stunt kind's settings say. In basketball the driver is the ball: the
// camera stands a little above the rim of the basket he went through,
// where the flying camera was, follows him and zooms in as he comes closer,
// until he drops below the rim. The heights are the basket's own: baskets
// stand at any height on an arena.

#include "camera/CameraTracker.h"
#include "core/Vector3.h"

namespace vv {

class Ragdoll;

class GoalCameraTracker : public CameraTracker {
 public:
  // The eye above the rim, and the floor of the zoom's height factor below
  // it.
  static constexpr float kEyeAboveRim = 1.0f;
  static constexpr float kFloorBelowRim = 1.0f;
  static constexpr float kMinFov = 0.471239f, kMaxFov = 2.356194f;
  // The height factor never goes below this, so the zoom stays finite.
  static constexpr float kMinHeightFactor = 0.01f;
  static constexpr float kWaterFloor = 1.0f;

  // Maps its settings tables (defaults first).
  explicit GoalCameraTracker(Camera* owner);
  std::unique_ptr<CameraTracker> Clone(Camera* owner) const override;
  bool Update(float dt, CameraNode& node) override;
  // The stunt rules arm the tracker instead.
  void Activate(CameraNode*, RigidBody*, RigidBody*) override {}
  int GetType() const override { return 5; }
  void Shake(float) override {}

  // Follows the rag-doll's segment 2 from where it is now, unlocked, and
  // looks there until it is seen above the rim. `goal` is the basket's
  // centre in basketball (the rim's height); the eye stands over `stand`.
  void Arm(Ragdoll* ragdoll, const Vector3& goal, int32_t spot, const Vector3& stand);
  // The basketball field of view for a look point, updating the closest
  // distance.
  float BasketballFov(const Vector3& eye, const Vector3& look);

  int32_t soccerSpot = -1;
  Ragdoll* ball = nullptr;
  Vector3 ballStart;
  float closest = 3.402823466e38f;
  Vector3 goalPosition;
  Vector3 standPosition;
  bool locked = false;
  Vector3 eye, lookAt;
};

}  // namespace vv
