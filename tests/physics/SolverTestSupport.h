#pragma once

#include <vector>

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

// A small stand-in for the world step, enough to exercise the solver: all
// the given bodies form one island; gravity is added; optionally box-box
// contacts between bodies that no joint links become contact joints.
struct IslandStepper {
  PhysicsWorld& world;
  std::vector<RigidBody*> bodies;
  Vector3 gravity{0.0f, -9.81f, 0.0f};
  bool makeContacts = false;
  float friction = 0.5f;
  int contactsMade = 0;  // over all steps

  void Step() {
    world.contactCount = 0;
    world.contactRecordCount = 0;
    for (RigidBody* body : bodies) {
      body->RebuildJointChain();
      body->force += gravity * body->mass;
    }
    if (makeContacts) Collide();
    for (RigidBody* body : bodies) world.islandBodies.Push(body);
    for (RigidBody* body : bodies)
      for (JointNode* node = body->jointChain; node; node = node->next)
        if (node->joint->visitTag == 0) {
          node->joint->visitTag = 1;
          world.islandJoints.Push(node->joint);
        }
    world.SolveIsland(world.islandJoints, world.islandBodies);
    world.islandJoints.Clear();
    world.islandBodies.Clear();
  }

  void Collide() {
    ContactRecord found[kMaxBoxBoxContacts];
    for (size_t i = 0; i < bodies.size(); ++i)
      for (size_t j = i + 1; j < bodies.size(); ++j) {
        RigidBody& a = *bodies[i];
        RigidBody& b = *bodies[j];
        if (a.IsJoinedTo(b)) continue;
        int n = BoxBoxContacts(a, b, found, 4);
        for (int k = 0; k < n && world.contactCount < PhysicsWorld::kContactSlots; ++k) {
          ContactRecord& record = world.contactRecords[size_t(world.contactRecordCount++)];
          record = found[k];
          ContactJoint& joint = world.contactJoints[size_t(world.contactCount++)];
          joint.Reset();
          joint.contact = &record;
          joint.friction = friction;
          joint.flags |= ContactJoint::kFriction;
          LinkContact(joint, a, b);
          ++contactsMade;
        }
      }
  }
};

}  // namespace vv::test
