#pragma once

#include "core/Quaternion.h"
#include "physics/Joint.h"
#include "physics/LimitMotor.h"

namespace vv {

// One rotational degree of freedom about an axis through an anchor (doors,
// bonnets, boot lids, hinged track objects), with a limit/motor on the
// angle.
class HingeJoint : public Joint {
 public:
  // Error reduction of the rows that hold the anchors and the axes together.
  static constexpr float kAnchorErp = 0.35f;
  static constexpr float kAxisErp = 0.2f;

  HingeJoint() { ResetHinge(); }

  void GetInfo1(RowCounts& counts) override;
  void GetInfo2(ConstraintRows& rows) override;
  void Reset() override { ResetHinge(); }

  // Set-up, after the bodies are attached and posed.
  void SetAnchor(const Vector3& point) { ComputeAnchors(point, anchor1, anchor2); }
  void SetAxis(const Vector3& axis);
  // The current relative rotation becomes angle 0.
  void SetReferenceRotation();
  // The angle from the bodies' current orientations.
  float MeasureAngle() const;

  Vector3 anchor1;  // body-1 coordinates
  Vector3 anchor2;  // body-2 coordinates, or the world point
  Vector3 axis1;    // body-1 coordinates
  Vector3 axis2;    // body-2 coordinates, or the world axis
  Quaternion reference;
  LimitMotor limitMotor;
  float angle = 0.0f;  // measured by GetInfo1

 private:
  void ResetHinge();
};

}  // namespace vv
