/*
 * Holds two bodies, or a body and the world, together at a point with their two axes
 * perpendicular. GetInfo1 measures the angles and counts the rows, and GetInfo2 then fills them in
 * the same order: three for the anchor, one for the axes, then one for each limit/motor that needs
 * it. Angles are measured from the pose stored by SetReferenceRotation.
 */
#include "physics/UniversalJoint.h"

#include <numbers>

#include "core/Matrix4.h"
#include "physics/JointMath.h"
#include "physics/RigidBody.h"

namespace vv {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Whether the stops of a limit/motor can ever be reached by a measured angle.
bool Limiting(const LimitMotor& limitMotor) {
  // One reachable stop is enough: -0.5 and 10 count, -4 and 4 do not. Equal or reversed stops
  // never count.
  return (limitMotor.lowStop >= -kPi || limitMotor.highStop <= kPi) && limitMotor.highStop > limitMotor.lowStop;
}

// The rotation whose rows are a, the part of b perpendicular to a, and
// their cross product.
Quaternion FrameOn(const Vector3& a, const Vector3& b) {
  // `a` must be of unit length, and b not parallel to it. For a = (1, 0, 0) and b = (0.6, 0.8, 0)
  // this gives (0, 1, 0).
  Vector3 second = (b - a * a.Dot(b)).Normalized();
  Matrix4 frame;
  frame.SetRow(0, a);
  frame.SetRow(1, second);
  frame.SetRow(2, a.Cross(second));
  Quaternion q;
  Matrix4::ToQuaternion(frame, q);
  return q;
}

}  // namespace

void UniversalJoint::ResetUniversal() {
  ResetJoint();
  limitMotor1.Init();
  limitMotor2.Init();
  type = kUniversal;
}

// Body 1 must be attached first, as its pose turns the axis into body coordinates.
void UniversalJoint::SetAxis1(const Vector3& axis) { axis1 = WorldToBody(*Body1(), axis.Normalized()); }

void UniversalJoint::SetAxis2(const Vector3& axis) {
  Vector3 a = axis.Normalized();
  axis2 = Body2() ? WorldToBody(*Body2(), a) : a;
}

Vector3 UniversalJoint::WorldAxis2() const { return Body2() ? BodyToWorld(*Body2(), axis2) : axis2; }

void UniversalJoint::AxisFrames(Quaternion& qa, Quaternion& qb) const {
  const Vector3 a = BodyToWorld(*Body1(), axis1);
  const Vector3 b = WorldAxis2();
  qa = FrameOn(a, b);
  qb = FrameOn(b, a);
}

void UniversalJoint::SetReferenceRotation() {
  if (!Body1()) return;
  Quaternion qa, qb;
  AxisFrames(qa, qb);
  reference1 = QuatMultiply(QuatConjugate(Body1()->orientation), qa);
  reference2 = Body2() ? QuatMultiply(QuatConjugate(Body2()->orientation), qb) : qb;
}

void UniversalJoint::GetAngles(float& angle1, float& angle2) const {
  angle1 = angle2 = 0.0f;
  if (!Body1()) return;
  Quaternion qa, qb;
  AxisFrames(qa, qb);
  // The frame as body 1 sees it now, against the one stored: in the reference pose the two cancel
  // and the angle is 0.
  Quaternion t1 = QuatMultiply(QuatMultiply(QuatConjugate(Body1()->orientation), qa), QuatConjugate(reference1));
  angle1 = HingeAngle(t1, axis1);
  Quaternion frame2 = Body2() ? QuatMultiply(QuatConjugate(Body2()->orientation), qb) : qb;
  Quaternion t2 = QuatMultiply(frame2, QuatConjugate(reference2));
  angle2 = -HingeAngle(t2, axis2);
}

void UniversalJoint::GetInfo1(RowCounts& counts) {
  counts.nub = 4;
  counts.m = 4;
  const bool limiting1 = Limiting(limitMotor1);
  const bool limiting2 = Limiting(limitMotor2);
  // Stops that cannot be reached leave the angles unmeasured and the axis
  // free.
  limitMotor1.limitState = 0;
  // Clearing both states first keeps a stop hit in an earlier step from asking for a row again.
  limitMotor2.limitState = 0;
  if (limiting1 || limiting2) {
    float angle1, angle2;
    GetAngles(angle1, angle2);
    if (limiting1) limitMotor1.TestRotationalLimit(angle1);
    if (limiting2) limitMotor2.TestRotationalLimit(angle2);
  }
  if (limitMotor1.NeedsRow()) ++counts.m;
  if (limitMotor2.NeedsRow()) ++counts.m;
}

void UniversalJoint::GetInfo2(ConstraintRows& rows) {
  AddBallRows(rows, anchor1, anchor2, kAnchorErp);

  const Vector3 a = BodyToWorld(*Body1(), axis1);
  const Vector3 b = WorldAxis2();
  const float ab = a.Dot(b);
  const Vector3 t = a.Cross(b - a * ab).Normalized();
  ConstraintRows::Set(rows.J1a, 3, t);
  if (Body2()) ConstraintRows::Set(rows.J2a, 3, -t);
  // `ab` is the cosine between the axes, 0 when they are perpendicular. At 60 steps a second, an
  // `ab` of 0.1 gives -0.2 x 60 x 0.1 = -1.2.
  rows.c[3] = -kAxisErp * rows.fps * ab;

  int row = 4;
  // The second limit/motor takes row 5 if the first used row 4, else row 4 itself.
  row += limitMotor1.AddRow(*this, rows, row, a);
  limitMotor2.AddRow(*this, rows, row, b);
}

}  // namespace vv
