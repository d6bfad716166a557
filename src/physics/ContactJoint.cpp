/*
 * Turns a contact record into solver rows: one along the normal that can only push, and two
 * tangential ones when friction is on. GetInfo1 and GetInfo2 both test the friction flag, so it
 * must not change between the two calls.
 */
#include "physics/ContactJoint.h"

#include <algorithm>
#include <limits>

#include "physics/ContactRecord.h"
#include "physics/LdltKernels.h"
#include "physics/RigidBody.h"

namespace vv {

void ContactJoint::GetInfo1(RowCounts& counts) {
  counts.m = (flags & kFriction) ? 3 : 1;
  counts.nub = 0;
}

void ContactJoint::GetInfo2(ConstraintRows& rows) {
  const RigidBody& b1 = *Body1();
  const RigidBody* b2 = Body2();
  const Vector3 n = contact->normal;
  const Vector3 r1 = contact->position - b1.Position();
  const Vector3 r2 = b2 ? contact->position - b2->Position() : Vector3{};

  auto setRow = [&](int row, const Vector3& t) {
    ConstraintRows::Set(rows.J1l, row, t);
    ConstraintRows::Set(rows.J1a, row, r1.Cross(t));
    if (b2) {
      ConstraintRows::Set(rows.J2l, row, -t);
      ConstraintRows::Set(rows.J2a, row, r2.Cross(-t));
    }
  };

  setRow(0, n);
  // A depth of 0.02 at fps 100 and erp 0.2 asks for a separating speed of 0.4. A negative depth
  // asks for none.
  rows.c[0] = rows.fps * rows.erp * std::clamp(contact->depth, 0.0f, kMaxCorrectedDepth);
  if (flags & kOwnCfm) rows.cfm[0] = 1e-5f;
  if (flags & kBounce) {
    float v = ConstraintRows::Get(rows.J1l, 0).Dot(b1.linearVelocity) +
              ConstraintRows::Get(rows.J1a, 0).Dot(b1.angularVelocity);
    if (b2)
      v += ConstraintRows::Get(rows.J2l, 0).Dot(b2->linearVelocity) +
           ConstraintRows::Get(rows.J2a, 0).Dot(b2->angularVelocity);
    // v is negative on approach: v = -2 with bounce 0.5 asks for 1. The max keeps the larger of
    // the rebound and the depth correction.
    if (v < -kBounceThreshold) rows.c[0] = std::max(rows.c[0], -v * bounce);
  }
  rows.lo[0] = 0.0f;
  rows.hi[0] = std::numeric_limits<float>::infinity();

  if (flags & kFriction) {
    float nf[3] = {n.x, n.y, n.z}, pf[3], qf[3];
    OdePlaneSpace(nf, pf, qf);
    setRow(1, {pf[0], pf[1], pf[2]});
    setRow(2, {qf[0], qf[1], qf[2]});
    for (int row = 1; row < 3; ++row) {
      rows.lo[row] = -friction;
      rows.hi[row] = friction;
      rows.findex[row] = 0;
    }
  }
}

}  // namespace vv
