#pragma once

#include "physics/Joint.h"
#include "physics/LimitMotor.h"

namespace vv {

// A ball and socket between two bodies (the rag-doll's joints) with three
// limit/motors on angles measured from an axis fixed in each body.
class BallJoint : public Joint {
 public:
  static constexpr float kAnchorErp = 0.35f;

  BallJoint() { ResetBall(); }

  void GetInfo1(RowCounts& counts) override;
  void GetInfo2(ConstraintRows& rows) override;
  void Reset() override { ResetBall(); }

  void SetAnchor(const Vector3& point) { ComputeAnchors(point, anchor1, anchor2); }
  // World axes into body 1's and body 2's coordinates (not normalised);
  // without body 2 the world stands in for its frame.
  void SetAxis1(const Vector3& axis);
  void SetAxis2(const Vector3& axis);
  // The reference directions; called once after the axes are set.
  void UpdateAxes();
  // The three angles from the bodies' current poses.
  void MeasureAngles(float angles[3]);

  LimitMotor limitMotors[3];
  Vector3 anchor1;
  Vector3 anchor2;
  Vector3 axis1;  // body-1 coordinates
  Vector3 axis2;  // body-2 coordinates
  // Per step, world axes: axis 1, axis 2 and their unit cross product.
  Vector3 worldAxis1;
  Vector3 worldAxis2;
  Vector3 crossAxis;
  Vector3 axis2InBody1;
  Vector3 axis1InBody2;

 private:
  void ResetBall();
};

}  // namespace vv
