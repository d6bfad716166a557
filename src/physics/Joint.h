#pragma once

#include <cstdint>

namespace vv {

class Joint;
struct RigidBody;

// A joint's link into one body's joint list and into the chain the step
// walks: it names the joint and the body at the other end (none for the
// static world).
struct JointNode {
  Joint* joint = nullptr;
  RigidBody* body = nullptr;
  JointNode* next = nullptr;
  JointNode* prev = nullptr;
};

// Limits beyond which a joint breaks.
struct JointBreakLimits {
  uint32_t flags = 0;
  float forceLimit = 0.0f;
  float torqueLimit = 0.0f;
};

// The common part of every joint: the step and the bodies read these
// fields; the joint types add their constraint rows.
class Joint {
 public:
  static constexpr uint32_t kEnabled = 0x4;

  virtual ~Joint() = default;

  int32_t type = 0;
  uint32_t flags = kEnabled;
  int32_t visitTag = 0;
  float factor = 1.0f;
  JointNode node1;  // names body 1; linked into body 2's list
  JointNode node2;  // names body 2 (none for the world); linked into body 1's list
  JointBreakLimits* breakLimits = nullptr;
};

}  // namespace vv
