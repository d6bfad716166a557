/*
 * Provides the rotation arithmetic behind the joint rows: changes between body and world axes, a
 * tangent pair for a normal, and the angle about a hinge axis. The frame changes apply to
 * directions only.
 */
#include "physics/JointMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "physics/RigidBody.h"

namespace vv {

Quaternion QuatMultiply(const Quaternion& a, const Quaternion& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vector3 BodyToWorld(const RigidBody& body, const Vector3& v) {
  // The rows of m are the body's axes in world coordinates. This sums them weighted by v, while
  // WorldToBody takes a dot product with each, so the two undo each other only while the rows are
  // orthonormal.
  const auto& m = body.transform.m;
  return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

Vector3 WorldToBody(const RigidBody& body, const Vector3& v) {
  const auto& m = body.transform.m;
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

float FastReciprocalSqrt(float s) {
  float y = std::bit_cast<float>(uint32_t(0x5F3759DF) - (std::bit_cast<uint32_t>(s) >> 1));
  y = y * (1.5f - 0.5f * s * y * y);
  y = y * (1.5f - 0.5f * s * y * y);
  return y;
}

void PlaneSpace(const Vector3& n, Vector3& p, Vector3& q) {
  // For a unit n, a is at least about 0.5 in either branch, so the root never nears zero. For n =
  // (0, 0, 1), p is (0, -1, 0) and q is (1, 0, 0).
  if (std::fabs(n.z) > 0.70710677f) {
    float a = n.y * n.y + n.z * n.z;
    float k = FastReciprocalSqrt(a);
    p = {0.0f, -n.z * k, n.y * k};
    q = {a * k, -n.x * p.z, n.x * p.y};
  } else {
    float a = n.x * n.x + n.y * n.y;
    float k = FastReciprocalSqrt(a);
    p = {-n.y * k, n.x * k, 0.0f};
    q = {-n.z * p.y, n.z * p.x, a * k};
  }
}

float HingeAngle(const Quaternion& q, const Vector3& axis) {
  Vector3 v{q.x, q.y, q.z};
  float s = v.Length();
  // q and -q are the same rotation, so the sign of w is chosen as if the vector part ran along the
  // axis. A theta of 3π/2 then wraps to -π/2 and is returned as π/2.
  float w = v.Dot(axis) < 0.0f ? -q.w : q.w;
  float theta = 2.0f * std::atan2(s, w);
  if (theta > std::numbers::pi_v<float>) theta -= 2.0f * std::numbers::pi_v<float>;
  return -theta;
}

}  // namespace vv
