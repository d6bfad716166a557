#include "physics/BallJoint.h"

#include <cmath>

#include "physics/JointMath.h"
#include "physics/RigidBody.h"

namespace vv {

void BallJoint::ResetBall() {
  ResetJoint();
  for (LimitMotor& limitMotor : limitMotors) limitMotor.Init();
  type = kBall;
}

namespace {

// Body 2's frame, or the world's when the joint holds body 1 to the world.
Vector3 Body2ToWorld(const BallJoint& joint, const Vector3& v) {
  return joint.Body2() ? BodyToWorld(*joint.Body2(), v) : v;
}
Vector3 WorldToBody2(const BallJoint& joint, const Vector3& v) {
  return joint.Body2() ? WorldToBody(*joint.Body2(), v) : v;
}

}  // namespace

void BallJoint::SetAxis1(const Vector3& axis) { axis1 = WorldToBody(*Body1(), axis); }
void BallJoint::SetAxis2(const Vector3& axis) { axis2 = WorldToBody2(*this, axis); }

void BallJoint::UpdateAxes() {
  axis2InBody1 = WorldToBody(*Body1(), Body2ToWorld(*this, axis2));
  axis1InBody2 = WorldToBody2(*this, BodyToWorld(*Body1(), axis1));
}

void BallJoint::MeasureAngles(float angles[3]) {
  const RigidBody& b1 = *Body1();
  const Vector3 a1 = BodyToWorld(b1, axis1);
  const Vector3 a2 = Body2ToWorld(*this, axis2);
  // X = A2 x A1 keeps every angle increasing with the velocity its row
  // measures, (ω1 - ω2)·axis; the other order would turn the limits into
  // pushes away from their stops.
  Vector3 x = a2.Cross(a1);
  if (x.LengthSquared() <= 1e-6f)
    x = std::fabs(a1.z) > 0.70710677f ? Vector3{0.0f, -a1.z, a1.y} : Vector3{-a1.y, a1.x, 0.0f};
  x.Normalize();
  worldAxis1 = a1;
  worldAxis2 = a2;
  crossAxis = x;
  // The reference directions carried along by the other body.
  const Vector3 r2 = BodyToWorld(b1, axis2InBody1);
  const Vector3 r1 = Body2ToWorld(*this, axis1InBody2);
  angles[0] = -std::atan2(a1.Cross(r2).Dot(a2), r2.Dot(a2));
  angles[1] = -std::atan2(a1.Dot(a2), a1.Cross(x).Dot(a2));
  angles[2] = -std::atan2(r1.Dot(x), r1.Dot(x.Cross(a2)));
}

void BallJoint::GetInfo1(RowCounts& counts) {
  float angles[3];
  MeasureAngles(angles);
  counts.m = 3;
  counts.nub = 3;
  for (int i = 0; i < 3; ++i) {
    limitMotors[i].TestRotationalLimit(angles[i]);
    if (limitMotors[i].NeedsRow()) ++counts.m;
  }
}

void BallJoint::GetInfo2(ConstraintRows& rows) {
  AddBallRows(rows, anchor1, anchor2, kAnchorErp);
  const Vector3 axes[3] = {crossAxis.Cross(worldAxis2), crossAxis, worldAxis1.Cross(crossAxis)};
  int row = 3;
  for (int i = 0; i < 3; ++i) row += limitMotors[i].AddRow(*this, rows, row, axes[i]);
}

}  // namespace vv
