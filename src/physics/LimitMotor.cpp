#include "physics/LimitMotor.h"

#include <algorithm>

#include "physics/Joint.h"
#include "physics/RigidBody.h"

namespace vv {

bool LimitMotor::TestRotationalLimit(float angle) {
  if (angle <= lowStop) {
    limitState = 1;
    limitError = angle - lowStop;
    return true;
  }
  if (angle >= highStop) {
    limitState = 2;
    limitError = angle - highStop;
    return true;
  }
  limitState = 0;
  return false;
}

int LimitMotor::AddRow(const Joint& joint, ConstraintRows& rows, int row, const Vector3& axis) const {
  const bool powered = maxForce > 0.0f;
  if (!powered && limitState == 0) return 0;
  RigidBody* body1 = joint.Body1();
  RigidBody* body2 = joint.Body2();
  ConstraintRows::Set(rows.J1a, row, axis);
  if (body2) ConstraintRows::Set(rows.J2a, row, -axis);

  // With both stops equal the limit holds the axis on its own and the motor
  // has nothing to do.
  if (powered && (lowStop != highStop || limitState == 0)) {
    rows.cfm[row] = normalCfm;
    if (limitState == 0) {
      rows.c[row] = motorSpeed;
      rows.lo[row] = -maxForce;
      rows.hi[row] = maxForce;
      return 1;
    }
    // Powered at a limit: the limit row cannot also carry the motor, so the
    // motor's torque goes straight to the bodies; away from the limit only
    // a fraction of it.
    float fm = motorSpeed > 0.0f ? -maxForce : maxForce;
    if ((limitState == 1 && motorSpeed > 0.0f) || (limitState == 2 && motorSpeed < 0.0f)) fm *= fudgeFactor;
    body1->torque += axis * -fm;
    if (body2) body2->torque += axis * fm;
  }

  rows.c[row] = -rows.fps * stopErp * limitError;
  rows.cfm[row] = stopCfm;
  if (lowStop == highStop) {
    rows.lo[row] = -kInfinity;
    rows.hi[row] = kInfinity;
    return 1;
  }
  if (limitState == 1) {
    rows.lo[row] = 0.0f;
    rows.hi[row] = kInfinity;
  } else {
    rows.lo[row] = -kInfinity;
    rows.hi[row] = 0.0f;
  }
  if (lowBounce > 0.0f) {
    float v = axis.Dot(body1->angularVelocity);
    if (body2) v -= axis.Dot(body2->angularVelocity);
    if (limitState == 1 && v < 0.0f) rows.c[row] = std::max(rows.c[row], -lowBounce * v);
    if (limitState == 2 && v > 0.0f) rows.c[row] = std::min(rows.c[row], -highBounce * v);
  }
  return 1;
}

}  // namespace vv
