#pragma once

#include <initializer_list>
#include <vector>

#include "PhysicsTestSupport.h"

#include "physics/BoxBoxCollide.h"
#include "physics/ContactJoint.h"
#include "physics/PhysicsWorld.h"

namespace vv::test {

// Names the bodies of a contact and pushes its nodes onto their chains, as
// the narrow phase does with the world's contact slots.
inline void LinkContact(ContactJoint& joint, RigidBody& body1, RigidBody& body2) {
  joint.node1.body = &body1;
  joint.node2.body = &body2;
  joint.node2.next = body1.jointChain;
  body1.jointChain = &joint.node2;
  joint.node1.next = body2.jointChain;
  body2.jointChain = &joint.node1;
}

// Steps a world with the given bodies in it, enabled and under gravity;
// takes them out of the world again when it goes.
struct WorldStepper {
  PhysicsWorld& world;
  std::vector<RigidBody*> bodies;
  int contactsMade = 0;  // over all steps

  WorldStepper(PhysicsWorld& w, std::initializer_list<RigidBody*> list) : world(w) {
    for (RigidBody* body : list) Add(*body);
  }
  WorldStepper(const WorldStepper&) = delete;
  WorldStepper& operator=(const WorldStepper&) = delete;
  ~WorldStepper() {
    for (RigidBody* body : bodies) world.RemoveBody(*body);
  }
  void Add(RigidBody& body) {
    Simulate(world, body);
    bodies.push_back(&body);
  }
  void NoGravity() {
    for (RigidBody* body : bodies) body->forceCallback = nullptr;
  }
  void Step() {
    world.Step(world.stepLength);
    contactsMade += world.contactCount;
  }
};

}  // namespace vv::test
