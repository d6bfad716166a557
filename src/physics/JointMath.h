#pragma once

#include "core/Quaternion.h"
#include "core/Vector3.h"

namespace vv {

struct RigidBody;

// a ⊗ b (apply b, then a).
Quaternion QuatMultiply(const Quaternion& a, const Quaternion& b);
inline Quaternion QuatConjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

// A body-frame vector in world axes (Rᵀ v) and back (R v).
Vector3 BodyToWorld(const RigidBody& body, const Vector3& v);
Vector3 WorldToBody(const RigidBody& body, const Vector3& v);

// Two unit vectors p, q perpendicular to the unit vector n, q = n x p, with
// a bit-trick reciprocal square root refined by two Newton steps.
void PlaneSpace(const Vector3& n, Vector3& p, Vector3& q);
float FastReciprocalSqrt(float s);

// The angle of the relative rotation q about `axis`, in (-π, π]; positive
// rotations about the axis give negative angles.
float HingeAngle(const Quaternion& q, const Vector3& axis);

}  // namespace vv
