/*
 * Builds rotations from an axis and angle and interpolates between two of them, choosing the blend
 * from their dot product.
 */
#include "core/Quaternion.h"

#include <cmath>
#include <numbers>

namespace vv {

void Quaternion::FromAxisAngle(const Vector3& axis, Quaternion& out, float angle) {
  float half = angle * 0.5f;
  Vector3 v = axis * (std::sin(half) / axis.Length());
  out = {v.x, v.y, v.z, std::cos(half)};
}

void Quaternion::Slerp(Quaternion& out, const Quaternion& from, const Quaternion& to, float t) {
  constexpr float kEpsilon = 0.0001f;
  float d = from.Dot(to);
  // These two tests keep acos off inputs rounded past 1 or -1 and sinTheta away from zero, where
  // the division would blow up.
  if (1.0f + d > kEpsilon) {
    if (1.0f - d > kEpsilon) {
      float theta = std::acos(d);
      float sinTheta = std::sin(theta);
      out = from * (std::sin((1.0f - t) * theta) / sinTheta) + to * (std::sin(t * theta) / sinTheta);
    } else {
      out = from * (1.0f - t) + to * t;
    }
    return;
  }
  constexpr float kHalfPi = std::numbers::pi_v<float> * 0.5f;
  Quaternion p{-to.y, to.x, -to.w, to.z};
  out = from * std::sin((1.0f - t) * kHalfPi) + p * std::sin(t * kHalfPi);
}

}  // namespace vv
