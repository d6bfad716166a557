#pragma once

// Tracker type 3: the camera on a driver thrown out of the car in races and
// derbies. Activations alternate between two variants: a swing round the
// car that then eases over to the driver, and a follow camera seated on the
// driver's body. Either holds the eye above the ground.

#include <cstdint>

#include "camera/CameraTracker.h"

namespace vv {

class RagdollCameraTracker : public CameraTracker {
 public:
  static constexpr float kSwingSeconds = 0.7f;
  static constexpr float kLookSeconds = 0.3f;   // look point over to the driver
  static constexpr float kBaseSeconds = 0.5f;   // base over to the driver
  static constexpr float kLowBand = 1.4f, kHighBand = 1.7f;
  static constexpr float kGroundProbe = 2.0f;
  static constexpr float kWaterFloor = 1.0f;

  using CameraTracker::CameraTracker;
  std::unique_ptr<CameraTracker> Clone(Camera* owner) const override;
  bool Update(float dt, CameraNode& node) override;
  void Activate(CameraNode* node, RigidBody* primaryTarget, RigidBody* secondaryTarget) override;
  int GetType() const override { return 3; }
  void Shake(float) override {}

  // Toggled at every ejection seen by any rag-doll tracker; its new value
  // picks the variant: false swing, true follow. Both directors of a view
  // seat their copies on the same driver in the same step: that is one
  // ejection, so the second takes the variant of the first.
  static inline bool followVariant = false;
  static inline const RigidBody* lastDriver = nullptr;
  static inline uint32_t lastStep = 0;

  float heightLevel = 0.0f;
  float yaw = 0.0f;
  float orbitStart = 0.0f, orbitEnd = 0.0f;
  float highBand = kHighBand, lowBand = kLowBand;
  float heightStiffness = 0.2f, yawStiffness = 0.1f;
  float time = 0.0f;
  bool follow = false;  // the variant of this activation
};

}  // namespace vv
