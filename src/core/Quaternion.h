#pragma once

#include "core/Vector3.h"

namespace vv {

// A rotation as {x, y, z, w}; the identity is (0, 0, 0, 1).
struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr float Dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
  constexpr Quaternion operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  constexpr Quaternion operator+(const Quaternion& o) const {
    return {x + o.x, y + o.y, z + o.z, w + o.w};
  }
  constexpr bool operator==(const Quaternion& o) const {
    return x == o.x && y == o.y && z == o.z && w == o.w;
  }

  // w = cos(angle / 2), (x, y, z) = axis / |axis| x sin(angle / 2).
  static void FromAxisAngle(const Vector3& axis, Quaternion& out, float angle);

  // Spherical interpolation from `from` (t = 0) towards `to` (t = 1). Nearly
  // equal inputs are blended linearly (not normalised). Nearly opposite
  // inputs swing through the quaternion perpendicular to `to`,
  // (-to.y, to.x, -to.w, to.z), which the path reaches at t = 1.
  static void Slerp(Quaternion& out, const Quaternion& from, const Quaternion& to, float t);
};

}  // namespace vv
