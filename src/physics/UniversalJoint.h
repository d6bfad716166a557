#pragma once

#include "core/Quaternion.h"
#include "physics/Joint.h"
#include "physics/LimitMotor.h"

namespace vv {

// Two rotational degrees of freedom about an axis fixed in each body, kept
// perpendicular (jointed track objects), with a limit/motor on each angle.
class UniversalJoint : public Joint {
 public:
  static constexpr float kAnchorErp = 0.35f;
  static constexpr float kAxisErp = 0.2f;

  UniversalJoint() { ResetUniversal(); }

  void GetInfo1(RowCounts& counts) override;
  void GetInfo2(ConstraintRows& rows) override;
  void Reset() override { ResetUniversal(); }

  void SetAnchor(const Vector3& point) { ComputeAnchors(point, anchor1, anchor2); }
  void SetAxis1(const Vector3& axis);
  void SetAxis2(const Vector3& axis);
  // Other parts of the game know the two axis setters by these names.
  void SetAnchorOnBody1(const Vector3& axis) { SetAxis1(axis); }
  void SetAnchorOnBody2(const Vector3& axis) { SetAxis2(axis); }
  // The current pose becomes angles 0, 0; nothing without body 1.
  void SetReferenceRotation();
  // Both angles (0, 0 without body 1).
  void GetAngles(float& angle1, float& angle2) const;

  Vector3 anchor1;
  Vector3 anchor2;
  Vector3 axis1;  // body-1 coordinates
  Vector3 axis2;  // body-2 coordinates, or the world axis
  Quaternion reference1;
  Quaternion reference2;
  LimitMotor limitMotor1;
  LimitMotor limitMotor2;

 private:
  void ResetUniversal();
  // Quaternions of the frames built on each world axis.
  void AxisFrames(Quaternion& qa, Quaternion& qb) const;
  Vector3 WorldAxis2() const;
};

}  // namespace vv
