#pragma once

#include "physics/Joint.h"

namespace vv {

struct ContactRecord;

// One contact point between two bodies, or a body and the static world.
// The world owns 1024 of them, refilled every step by the narrow phase.
class ContactJoint : public Joint {
 public:
  static constexpr uint32_t kFriction = 0x1;  // two friction rows
  static constexpr uint32_t kBounce = 0x2;
  static constexpr uint32_t kOwnCfm = 0x8;    // CFM 1e-5 on the normal row
  // Penetration beyond this is corrected as if it were this deep.
  static constexpr float kMaxCorrectedDepth = 0.5f;
  // Approach speeds below this do not bounce.
  static constexpr float kBounceThreshold = 0.05f;

  void GetInfo1(RowCounts& counts) override;
  void GetInfo2(ConstraintRows& rows) override;

  ContactRecord* contact = nullptr;
  float bounce = 0.0f;
  float friction = 0.0f;  // µ; the solver scales it by the normal force
};

}  // namespace vv
