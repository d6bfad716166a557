#pragma once

#include <cstdint>
#include <limits>

#include "core/Vector3.h"

namespace vv {

class Joint;
struct ConstraintRows;

// A stop pair and a motor on one rotational axis of a joint. Owners set the
// fields directly: stops in radians, speed in rad/s, maximum torque in N·m.
struct LimitMotor {
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  float lowStop = -kInfinity;
  float highStop = kInfinity;
  float motorSpeed = 0.0f;
  float maxForce = 0.0f;  // the motor is powered when this is positive
  float lowBounce = 0.0f;
  float highBounce = 0.0f;
  float normalCfm = 1e-5f;
  float stopCfm = 1e-5f;
  float stopErp = 0.1f;
  float fudgeFactor = 1.0f;
  int32_t limitState = 0;  // 0 free, 1 at the low stop, 2 at the high stop
  float limitError = 0.0f;

  // The defaults above.
  void Init() { *this = LimitMotor{}; }
  // Records which stop the angle is at and by how much; true when at one.
  bool TestRotationalLimit(float angle);
  // Whether this axis needs a row (limited or powered).
  bool NeedsRow() const { return limitState != 0 || maxForce > 0.0f; }
  // Fills row `row` for the world unit axis; returns 1 when a row was added.
  // A motor working against an active limit pushes the bodies' torque
  // accumulators directly.
  int AddRow(const Joint& joint, ConstraintRows& rows, int row, const Vector3& axis) const;
};

}  // namespace vv
