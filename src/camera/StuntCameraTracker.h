#pragma once

// Tracker type 4: the camera behind a driver flying in a stunt event, along
// the participant's kept heading, tilting down as he rises, lifted off
// the ground and drawn in front of what stands between them (or over the
// driver when he lies against it). It keeps the field of view of the camera
// shown before it.

#include "camera/CameraTracker.h"

namespace vv {

class StuntCameraTracker : public CameraTracker {
 public:
  static constexpr float kGroundProbe = 20.0f;
  static constexpr float kGroundClearance = 2.0f;
  static constexpr float kBoostDecay = 0.99f;
  static constexpr float kWaterFloor = 1.0f;
  // The eye stays this far on the driver's side of anything solid between
  // them (a post, a wall, the ramp), and at least kMinSight from him.
  static constexpr float kSightMargin = 1.0f;
  static constexpr float kMinSight = 0.5f;
  // Nearer than this the obstacle fills the view (the driver lies against
  // it): the eye goes up and out to his open side, by these parts of the
  // camera's distance.
  static constexpr float kCloseSight = 1.5f;
  static constexpr float kOpenSideLean = 0.6f, kOpenSideRise = 0.8f;

  // Maps its settings table (defaults first).
  explicit StuntCameraTracker(Camera* owner);
  std::unique_ptr<CameraTracker> Clone(Camera* owner) const override;
  bool Update(float dt, CameraNode& node) override;
  void Activate(CameraNode* node, RigidBody* primaryTarget, RigidBody* secondaryTarget) override;
  int GetType() const override { return 4; }
  void Shake(float) override {}

  // The tilt, in radians, for a driver at height y.
  static float Tilt(float y);
  // Where the eye stands when an obstacle right by the driver at `t`
  // blocks the sight line `sight` (of length `length`, from him to the
  // eye): above him on the side away from it, short of anything solid.
  static Vector3 OpenSideEye(const Vector3& t, const Vector3& sight, float length);

  bool otherSide = false;  // set on the running copy by the stunt rules
  float groundBoost = 0.0f;
};

}  // namespace vv
