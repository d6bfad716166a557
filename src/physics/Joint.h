#pragma once

#include <cstdint>

#include "core/Vector3.h"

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

// Limits beyond which a joint breaks. The owner allocates it and reads
// kBroken.
struct JointBreakLimits {
  static constexpr uint32_t kBroken = 0x1;
  static constexpr uint32_t kDetach = 0x2;       // leave both bodies' lists when broken
  static constexpr uint32_t kTestForce = 0x4;
  static constexpr uint32_t kTestTorque = 0x8;
  static constexpr uint32_t kMarkBodies = 0x10;  // set body flag 0x2 on both when broken

  uint32_t flags = 0;
  float forceLimit = 0.0f;   // N
  float torqueLimit = 0.0f;  // N·m
};

// What a joint tells the solver before its rows: m rows, the first nub of
// them unbounded (m <= 6).
struct RowCounts {
  int m = 0;
  int nub = 0;
};

// The rows a joint fills. The solver has already zeroed the Jacobian and set
// c 0, cfm to the world's, lo -inf, hi +inf and findex -1 on every row; a
// joint writes only what it needs. Each Jacobian row is 8 floats: a body's
// linear part in floats 0-2 of its row, the angular part in floats 4-6.
struct ConstraintRows {
  static constexpr int kStride = 8;

  float fps = 0.0f;  // 1 / step length
  float erp = 0.0f;
  float* J1l = nullptr;
  float* J1a = nullptr;
  float* J2l = nullptr;
  float* J2a = nullptr;
  float* c = nullptr;
  float* cfm = nullptr;
  float* lo = nullptr;
  float* hi = nullptr;
  int32_t* findex = nullptr;

  static void Set(float* block, int row, const Vector3& v) {
    float* r = block + row * kStride;
    r[0] = v.x;
    r[1] = v.y;
    r[2] = v.z;
  }
  static Vector3 Get(const float* block, int row) {
    const float* r = block + row * kStride;
    return {r[0], r[1], r[2]};
  }
};

// The common part of every joint: the step and the bodies read these
// fields; the joint types describe their constraint rows to the solver.
class Joint {
 public:
  static constexpr int32_t kContact = 0;
  static constexpr int32_t kHinge = 2;
  static constexpr int32_t kUniversal = 3;
  static constexpr int32_t kBall = 4;

  static constexpr uint32_t kEnabled = 0x4;
  static constexpr uint32_t kScaleBody1 = 0x10;  // scale body 1's mass terms by `factor`
  static constexpr uint32_t kScaleBody2 = 0x20;

  Joint() { ResetJoint(); }
  Joint(const Joint&) = delete;
  Joint& operator=(const Joint&) = delete;
  virtual ~Joint() = default;

  virtual void GetInfo1(RowCounts& counts) = 0;
  virtual void GetInfo2(ConstraintRows& rows) = 0;
  // Enabled, no bodies, no break record, nodes pointing at the joint.
  virtual void Reset() { ResetJoint(); }

  RigidBody* Body1() const { return node1.body; }
  RigidBody* Body2() const { return node2.body; }
  // Names the bodies (body 2 none for the static world), links node2 into
  // body 1's list and node1 into body 2's, and rebuilds their chains.
  void Attach(RigidBody* body1, RigidBody* body2);
  // Leaves both bodies' lists (the bodies stay named).
  void Detach();

  int32_t type = kContact;
  uint32_t flags = kEnabled;
  int32_t visitTag = 0;
  float factor = 1.0f;
  JointNode node1;  // names body 1; linked into body 2's list
  JointNode node2;  // names body 2 (none for the world); linked into body 1's list
  JointBreakLimits* breakLimits = nullptr;

 protected:
  void ResetJoint();
  // A world point in each body's coordinates (anchor 2 is the point itself
  // without body 2).
  void ComputeAnchors(const Vector3& point, Vector3& anchor1, Vector3& anchor2) const;
  // Rows 0-2: the two anchors held together, corrected at the joint type's
  // own error reduction rate (the world's is not used for them).
  void AddBallRows(ConstraintRows& rows, const Vector3& anchor1, const Vector3& anchor2, float erp) const;
};

}  // namespace vv
