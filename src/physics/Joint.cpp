/*
 * Links joints to their bodies and supplies the anchor geometry that joint types share. Anchors
 * are stored in body coordinates at set-up and turned back into world axes when the rows are
 * built, so any gap between them shows up as an error to correct.
 */
#include "physics/Joint.h"

#include "physics/JointMath.h"
#include "physics/RigidBody.h"

namespace vv {

void Joint::ResetJoint() {
  flags = kEnabled;
  type = kContact;
  visitTag = 0;
  // The list links are cleared without leaving any list, so an attached joint has to be detached
  // before it is reset.
  node1 = {this, nullptr, nullptr, nullptr};
  node2 = {this, nullptr, nullptr, nullptr};
  breakLimits = nullptr;
}

void Joint::Attach(RigidBody* body1, RigidBody* body2) {
  node1.body = body1;
  node2.body = body2;
  if (body1) {
    body1->joints.PushBack(&node2);
    body1->RebuildJointChain();
  }
  if (body2) {
    body2->joints.PushBack(&node1);
    body2->RebuildJointChain();
  }
}

void Joint::Detach() {
  if (RigidBody* body = node1.body) body->DetachJoint(this);
  if (RigidBody* body = node2.body) body->DetachJoint(this);
}

void Joint::ComputeAnchors(const Vector3& point, Vector3& anchor1, Vector3& anchor2) const {
  const RigidBody* b1 = Body1();
  const RigidBody* b2 = Body2();
  // WorldToBody only rotates, so the body's position has to be subtracted first.
  if (b1) anchor1 = WorldToBody(*b1, point - b1->Position());
  anchor2 = b2 ? WorldToBody(*b2, point - b2->Position()) : point;
}

void Joint::AddBallRows(ConstraintRows& rows, const Vector3& anchor1, const Vector3& anchor2, float erp) const {
  const RigidBody& b1 = *Body1();
  const RigidBody* b2 = Body2();
  const Vector3 a1 = BodyToWorld(b1, anchor1);
  // J1a = -[a1]x, so that J1 (v, ω) = v + ω x a1 is the anchor's velocity.
  const Vector3 skew1[3] = {{0.0f, a1.z, -a1.y}, {-a1.z, 0.0f, a1.x}, {a1.y, -a1.x, 0.0f}};
  for (int i = 0; i < 3; ++i) {
    Vector3 unit;
    unit[i] = 1.0f;
    ConstraintRows::Set(rows.J1l, i, unit);
    ConstraintRows::Set(rows.J1a, i, skew1[i]);
  }
  const float k = rows.fps * erp;
  Vector3 error;
  if (b2) {
    const Vector3 a2 = BodyToWorld(*b2, anchor2);
    // The signs are those of skew1 flipped, because the rows measure body 1's anchor velocity
    // minus body 2's.
    const Vector3 skew2[3] = {{0.0f, -a2.z, a2.y}, {a2.z, 0.0f, -a2.x}, {-a2.y, a2.x, 0.0f}};
    for (int i = 0; i < 3; ++i) {
      Vector3 unit;
      unit[i] = -1.0f;
      ConstraintRows::Set(rows.J2l, i, unit);
      ConstraintRows::Set(rows.J2a, i, skew2[i]);
    }
    error = a2 + b2->Position() - a1 - b1.Position();
  } else {
    error = anchor2 - a1 - b1.Position();
  }
  // The error points from body 1's anchor to the other one. A gap of 0.01 at fps 100 and erp 0.35
  // asks for a closing speed of 0.35.
  for (int i = 0; i < 3; ++i) rows.c[i] = k * error[i];
}

}  // namespace vv
