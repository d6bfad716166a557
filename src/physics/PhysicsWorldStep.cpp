// One fixed step of the world: pair search, forces, narrow phase, islands
// solved one by one, broad phase updated, post-step callbacks queued and
// bodies at rest put to sleep.

#include <cstdint>
#include <cstdlib>

#include "physics/BodyGroup.h"
#include "physics/BodyShape.h"
#include "physics/BoxBoxCollide.h"
#include "physics/PhysicsWorld.h"

namespace vv {

namespace {

// Whether the proxies' quantised heights overlap; touching does not count.
bool HeightsOverlap(const BroadphaseProxy& a, const BroadphaseProxy& b) {
  const int64_t gap = std::llabs(int64_t(a.centre[1]) - b.centre[1]) - int64_t(a.half[1]) - b.half[1];
  return gap < 0;
}

}  // namespace

void PhysicsWorld::Step(float dt) {
  ++stepsTaken;
  lastStep = {};
  contactRecordCount = 0;
  contactCount = 0;

  FindPairs();
  lastStep.pairs = int32_t(pairs.Count());

  for (RigidBody* body : activeBodies) {
    body->RebuildJointChain();
    body->islandTag = 0;
    if (body->forceCallback) body->forceCallback(dt, body->userData);
  }

  NarrowPhase();
  lastStep.contactsUsed = contactCount;

  BuildIslands();

  broadphase.UpdateActive(activeBodies);

  for (RigidBody* body : activeBodies) {
    body->flags &= ~uint32_t(kBodyMoved | kBodyResort);
    if (body->postStepCallback && !(body->flags & kBodyPostStepQueued)) {
      body->flags |= kBodyPostStepQueued;
      postStepQueue.Push(body);
    }
  }

  RestTest();
}

void PhysicsWorld::FindPairs() {
  pairs.Clear();
  islandBodies.Clear();
  wakeList_.Clear();
  resetList_.Clear();

  for (RigidBody* a : activeBodies) {
    for (OverlapNode* node = a->proxy.overlaps; node; node = node->next) {
      OverlapPair* pair = OverlapPair::FromNode(node);
      RigidBody& b = *node->Partner()->body;
      if (pair->mark || !(a->proxy.collideMask & b.proxy.category) || a->IsJoinedTo(b)) continue;
      pair->mark = 1;
      if (!HeightsOverlap(a->proxy, b.proxy) || !BoxBoxOverlap(*a, a->shape->box, b.shape->box, b)) {
        resetList_.Push(pair);
        continue;
      }
      if ((a->flags | b.flags) & kBodySensor) {
        resetList_.Push(pair);
        if (a->flags & kBodySensor) a->flags |= kBodySensorTouched;
        if (b.flags & kBodySensor) b.flags |= kBodySensorTouched;
        continue;
      }
      pairs.Push(pair);
      if (b.flags & (kBodyEnabled | kBodyTentativeWake)) continue;
      // A sleeping body an awake one reaches wakes for this step; the
      // narrow phase keeps it awake only after a hard enough impact.
      if (b.group) {
        for (RigidBody* member = b.group->first; member; member = member->nextInGroup) {
          member->flags |= kBodyTentativeWake;
          wakeList_.Push(member);
        }
      } else {
        b.flags |= kBodyTentativeWake;
        wakeList_.Push(&b);
      }
    }
  }

  for (OverlapPair* pair : resetList_) pair->mark = 0;
  for (RigidBody* body : wakeList_) EnableBody(*body);
}

void PhysicsWorld::BuildIslands() {
  islandBodies.Clear();
  islandJoints.Clear();
  for (RigidBody* first : activeBodies) {
    if (first->islandTag != 0) continue;
    islandStack_.Clear();
    islandStack_.Push(first);
    while (RigidBody* body = islandStack_.Pop()) {
      islandBodies.Push(body);
      body->islandTag = 1;
      for (JointNode* node = body->jointChain; node; node = node->next) {
        Joint* joint = node->joint;
        if (joint->visitTag == 0) {
          joint->visitTag = 1;
          islandJoints.Push(joint);
        }
        // Only enabled bodies join the island: a joint's sleeping or removed
        // body is held static by the solver.
        RigidBody* other = node->body;
        if (other && (other->flags & kBodyEnabled) && other->islandTag == 0) {
          other->islandTag = 1;
          islandStack_.Push(other);
        }
      }
    }
    SolveIsland(islandJoints, islandBodies);
    ++lastStep.islands;
    islandBodies.Clear();
    islandJoints.Clear();
  }
}

void PhysicsWorld::RestTest() {
  islandBodies.Clear();
  for (RigidBody* body : activeBodies) {
    if (!(body->flags & (kBodyAutoDisable | kBodyNeverAutoDisable))) continue;
    if (body->linearVelocity.LengthSquared() > kRestLinearSpeed2 ||
        body->angularVelocity.LengthSquared() > kRestAngularSpeed2)
      body->quietSteps = 0;
    else if (body->quietSteps < INT16_MAX)
      ++body->quietSteps;
    // Bodies that are never put to rest count on without wrapping round.
    if (body->stepsSinceReset < INT16_MAX) ++body->stepsSinceReset;
    if (!(body->flags & kBodyNeverAutoDisable) &&
        (body->quietSteps > kRestQuietSteps || body->stepsSinceReset > kRestMaxSteps))
      islandBodies.Push(body);
  }
  for (RigidBody* body : islandBodies) DisableBody(*body);
  lastStep.disabled = int32_t(islandBodies.Count());
  islandBodies.Clear();
}

}  // namespace vv
