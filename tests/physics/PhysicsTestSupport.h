#pragma once

#include "core/Quaternion.h"
#include "core/Vector3.h"
#include "physics/BodyShape.h"
#include "physics/PhysicsWorld.h"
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

// A force callback: the body (its own user data) feels 9.81 m/s² down.
inline void Gravity(float, void* user) {
  auto& body = *static_cast<RigidBody*>(user);
  body.force.y -= 9.81f * body.mass;
}

// Into the world and enabled, falling under gravity unless told otherwise.
inline void Simulate(PhysicsWorld& world, RigidBody& body, bool gravity = true) {
  body.userData = &body;
  body.forceCallback = gravity ? Gravity : nullptr;
  world.AddBody(body);
  world.EnableBody(body);
}

}  // namespace vv::test
