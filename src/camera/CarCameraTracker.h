#pragma once

// Tracker type 2: the chase camera. Swings round behind the car with a
// smoothed heading, bobs with the car's vertical speed through a spring,
// and is pulled in and raised by walls and the ground so the car stays in
// view.

#include "camera/CameraTracker.h"

namespace vv {

class CarCameraTracker : public CameraTracker {
 public:
  static constexpr float kRagdollStiffness = 0.6f;
  static constexpr float kWallMargin = 1.5f;
  static constexpr float kMinReach = 0.05f;
  static constexpr float kWaterFloor = 1.0f;

  // Maps the settings tables (defaults first).
  explicit CarCameraTracker(Camera* owner);
  std::unique_ptr<CameraTracker> Clone(Camera* owner) const override;
  bool Update(float dt, CameraNode& node) override;
  void Activate(CameraNode* node, RigidBody* primaryTarget, RigidBody* secondaryTarget) override;
  int GetType() const override { return 2; }
  void Shake(float strength) override;

  // The offset `o` from the target's position `base` kept clear of walls
  // and ground: by the chase rule, or the stunt rule (which looks down
  // from above the car).
  void AvoidObstacles(Vector3& o, const Vector3& base);
  void AvoidObstaclesStunt(Vector3& o, const Vector3& base);

  float yaw = 0.0f;
  float reach = 0.0f;
  float verticalOffset = 0.0f, verticalVelocity = 0.0f;
  float groundBoost = 0.0f;
  float liftOffset = 0.0f, liftVelocity = 0.0f;
  float distance = 0.0f;
  float stiffness[3] = {0.25f, 0.25f, 0.0f};
  float minGround = 1.0f, clampGround = 0.3f;
  float shake = 0.0f, shakeVelocity = 0.0f;
};

}  // namespace vv
