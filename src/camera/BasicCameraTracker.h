#pragma once

// Tracker type 1: places the camera rigidly where its position component
// says, looking at its target (or with the attached positions' own frame),
// with the damage shake on top.

#include "camera/CameraTracker.h"

namespace vv {

class BasicCameraTracker : public CameraTracker {
 public:
  using CameraTracker::CameraTracker;
  std::unique_ptr<CameraTracker> Clone(Camera* owner) const override;
  bool Update(float dt, CameraNode& node) override;
  void Activate(CameraNode* node, RigidBody* primaryTarget, RigidBody* secondaryTarget) override;
  int GetType() const override { return 1; }
  void Shake(float strength) override;

  float shake = 0.0f;
  float shakeVelocity = 0.0f;
};

}  // namespace vv
