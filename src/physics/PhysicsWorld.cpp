/*
 * Tracks a body's membership of the broad phase, the active list and the post-step queue, each
 * mirrored by a flag on the body. The flags turn repeated add, remove, enable and disable calls
 * into no-ops, so flag and list must change together. Adding or updating a body queues its
 * callback, RunBodyCallbacks drains that queue, and RemoveBody undoes all three memberships.
 */
#include "physics/PhysicsWorld.h"

#include <atomic>

namespace vv {

namespace {

int32_t nextGroupId = 1;

void QueuePostStep(PtrArray<RigidBody>& queue, RigidBody& body) {
  // The flag keeps a body in the queue once, however often it moves before the next run.
  if (body.postStepCallback && !(body.flags & kBodyPostStepQueued)) {
    body.flags |= kBodyPostStepQueued;
    queue.Push(&body);
  }
}

std::atomic<uint64_t> worldsMade{0};

}  // namespace

PhysicsWorld::PhysicsWorld() : serial(++worldsMade) {
  postStepQueue.Reserve(kWorkCapacity);
  runningCallbacks_.Reserve(kWorkCapacity);
  islandBodies.Reserve(kWorkCapacity);
  islandJoints.Reserve(kWorkCapacity);
  pairs.Reserve(kWorkCapacity);
  inertiaSlots_.reserve(kWorkCapacity);
  impactEvents.reserve(kImpactEventCapacity);
  wakeList_.Reserve(kWakeListCapacity);
  resetList_.Reserve(kResetListCapacity);
  islandStack_.Reserve(kIslandStackCapacity);
}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::AddBody(RigidBody& body) {
  if (body.flags & kBodyInWorld) return;
  body.flags |= kBodyInWorld | kBodyResort | kBodyMoved;
  broadphase.AddBody(body);
  QueuePostStep(postStepQueue, body);
}

void PhysicsWorld::RemoveBody(RigidBody& body) {
  if (!(body.flags & kBodyInWorld)) return;
  DisableBody(body);
  broadphase.RemoveProxy(body.proxy);
  body.flags &= ~uint32_t(kBodyInWorld);
  if (body.flags & kBodyPostStepQueued) {
    body.flags &= ~uint32_t(kBodyPostStepQueued);
    postStepQueue.Remove(&body);
  }
}

void PhysicsWorld::EnableBody(RigidBody& body) {
  if (body.flags & kBodyEnabled) return;
  body.flags |= kBodyEnabled;
  body.activeNode = activeBodies.PushFront(&body);
}

void PhysicsWorld::DisableBody(RigidBody& body) {
  if (!(body.flags & kBodyEnabled)) return;
  if (!body.contactCallback) body.lastToucher = nullptr;
  body.ClearMotion();
  body.flags &= ~uint32_t(kBodyEnabled | kBodyTentativeWake | kBodyAsleep);
  activeBodies.Remove(body.activeNode);
  body.activeNode = nullptr;
}

void PhysicsWorld::UpdateBody(RigidBody& body) {
  if (!(body.flags & kBodyInWorld) || !(body.flags & (kBodyMoved | kBodyResort))) return;
  body.flags &= ~uint32_t(kBodyMoved | kBodyResort);
  broadphase.UpdateBody(body);
  QueuePostStep(postStepQueue, body);
}

void PhysicsWorld::RunBodyCallbacks() {
  // Run the queue as it stands: bodies a callback queues wait for the next
  // run, and a body a callback takes out of the world is not called.
  runningCallbacks_.Swap(postStepQueue);
  for (RigidBody* body : runningCallbacks_) {
    // RemoveBody clears this flag but searches only postStepQueue, not the swapped-out list, so
    // the flag decides here.
    if (!(body->flags & kBodyPostStepQueued)) continue;
    body->postStepCallback(stepLength, body->userData);
    // Cleared after the call, so a body that updates itself inside its own callback is not queued
    // again.
    body->flags &= ~uint32_t(kBodyPostStepQueued);
  }
  runningCallbacks_.Clear();
}

int32_t PhysicsWorld::NewGroupId() {
  int32_t id = nextGroupId;
  // Wraps from INT32_MAX to 1, which avoids signed overflow and the reserved 0.
  nextGroupId = id == INT32_MAX ? 1 : id + 1;
  return id;
}

void PhysicsWorld::SetNextGroupId(int32_t id) { nextGroupId = id <= 0 ? 1 : id; }

}  // namespace vv
