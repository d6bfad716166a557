#pragma once

#include "core/Quaternion.h"
#include "core/Vector3.h"
#include "physics/BodyShape.h"
#include "physics/RigidBody.h"

namespace vv::test {

// A box body with its own shape, posed and given a unit-density mass.
struct BoxBody {
  BodyShape shape;
  RigidBody body;

  explicit BoxBody(const Vector3& halfExtents, const Vector3& position = {}, float mass = 1.0f) {
    shape.box.halfExtents = halfExtents;
    shape.SetUnitInertia(BodyShape::BoxUnitInertia(halfExtents));
    body.shape = &shape;
    body.mass = mass;
    body.inverseMass = 1.0f / mass;
    body.SetPosition(position);
    body.proxy.category = 1;
    body.proxy.collideMask = 1;
  }
  void Turn(const Vector3& axis, float angle) {
    Quaternion q;
    Quaternion::FromAxisAngle(axis, q, angle);
    body.SetOrientation(q);
  }
};

}  // namespace vv::test
