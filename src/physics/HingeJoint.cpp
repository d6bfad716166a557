/*
 * Builds a hinge from three anchor rows, two rows that keep the axes parallel and an optional
 * sixth for the limit or motor. GetInfo1 must run before GetInfo2, because it leaves the limit
 * state that AddRow reads.
 */
#include "physics/HingeJoint.h"

#include "physics/JointMath.h"
#include "physics/RigidBody.h"

namespace vv {

void HingeJoint::ResetHinge() {
  ResetJoint();
  limitMotor.Init();
  type = kHinge;
}

void HingeJoint::SetAxis(const Vector3& axis) {
  Vector3 a = axis.Normalized();
  axis1 = WorldToBody(*Body1(), a);
  axis2 = Body2() ? WorldToBody(*Body2(), a) : a;
}

void HingeJoint::SetReferenceRotation() {
  Quaternion conj1 = QuatConjugate(Body1()->orientation);
  // This is the product MeasureAngle forms before it multiplies by the conjugate of reference, so
  // the two cancel to the identity in this pose.
  reference = Body2() ? QuatMultiply(conj1, Body2()->orientation) : conj1;
}

float HingeJoint::MeasureAngle() const {
  Quaternion q1 = Body1()->orientation;
  Quaternion q2 = Body2() ? Body2()->orientation : Quaternion{};
  Quaternion relative = QuatMultiply(QuatMultiply(QuatConjugate(q1), q2), QuatConjugate(reference));
  return HingeAngle(relative, axis1);
}

void HingeJoint::GetInfo1(RowCounts& counts) {
  angle = MeasureAngle();
  counts.nub = 5;
  bool limited = limitMotor.TestRotationalLimit(angle);
  counts.m = (limited || limitMotor.maxForce > 0.0f) ? 6 : 5;
}

void HingeJoint::GetInfo2(ConstraintRows& rows) {
  AddBallRows(rows, anchor1, anchor2, kAnchorErp);

  const Vector3 ax1 = BodyToWorld(*Body1(), axis1);
  Vector3 p, q;
  PlaneSpace(ax1, p, q);
  ConstraintRows::Set(rows.J1a, 3, p);
  ConstraintRows::Set(rows.J1a, 4, q);
  if (Body2()) {
    ConstraintRows::Set(rows.J2a, 3, -p);
    ConstraintRows::Set(rows.J2a, 4, -q);
  }
  const Vector3 ax2 = Body2() ? BodyToWorld(*Body2(), axis2) : axis2;
  const Vector3 u = ax1.Cross(ax2);
  const float k = rows.fps * kAxisErp;
  // u points along the turn that takes ax1 onto ax2. A misalignment of 0.1 rad along p at fps 100
  // asks for 100 * 0.2 * 0.1 = 2 rad/s.
  rows.c[3] = k * u.Dot(p);
  rows.c[4] = k * u.Dot(q);

  limitMotor.AddRow(*this, rows, 5, ax1);
}

}  // namespace vv
