#pragma once

#include <cstdint>

#include "core/Matrix3.h"
#include "core/Matrix4.h"
#include "core/NodeList.h"
#include "core/Quaternion.h"
#include "core/Vector3.h"
#include "physics/BroadphaseProxy.h"
#include "physics/Joint.h"

namespace vv {

struct BodyGroup;
struct BodyShape;
class CarContactList;
class CollisionMeshCache;

// Bits of RigidBody::flags.
enum RigidBodyFlags : uint32_t {
  kBodyEnabled = 0x1,             // in the world's active list, simulated
  kBodyTestStatic = 0x2,          // collides with the static mesh
  kBodyAutoDisable = 0x4,         // may be put to rest automatically
  kBodyRagdoll = 0x8,             // rag-doll segment: more friction on static contacts
  kBodyMoved = 0x10,              // moved since the broad phase last saw it
  kBodyResort = 0x20,             // broad-phase entry must be re-sorted
  kBodyTentativeWake = 0x40,      // woken by a contact this step, not yet kept awake
  kBodyCompound = 0x80,           // shape has two extra boxes
  kBodyRecordPairContacts = 0x100,
  kBodyInWorld = 0x200,           // inserted into the broad phase
  kBodyNotifyPairImpacts = 0x400,
  kBodyReportWake = 0x800,
  kBodyPostStepQueued = 0x1000,
  kBodyRecordStaticContacts = 0x2000,
  kBodyRecordKind1000Only = 0x4000,
  kBodyKeepPartnersAwake = 0x8000,
  kBodyNeverAutoDisable = 0x10000,  // rest counters run, the body stays enabled
  kBodyAsleep = 0x20000,
  kBodyAccumulateDamage = 0x40000,
  kBodySensor = 0x80000,          // overlaps are reported, never solved
  kBodySensorTouched = 0x100000,
  kBodyMassClassA = 0x200000,
  kBodyStaticEventsWorldAxes = 0x400000,
  kBodyMassClassB = 0x800000,
  kBodyPreciseStatic = 0x1000000,
  kBodyConstructed = 0x80000000,
};

using BodyStepCallback = void (*)(float dt, void* userData);
struct RigidBody;
using BodyContactCallback = void (*)(RigidBody* body, void* userData);

// One simulated box (or compound of boxes). Owners embed it in their own
// objects; it has no virtual operations. Its pose is `transform` (rows 0-2
// the body's axes in world coordinates, row 3 its centre of mass), kept in
// step with `orientation` by the integrator.
struct RigidBody {
  Matrix4 transform;
  BroadphaseProxy proxy;
  BodyGroup* group = nullptr;  // bodies that wake together (one car's)
  RigidBody* nextInGroup = nullptr;
  uint32_t flags = kBodyConstructed | kBodyResort | kBodyMoved | kBodyTestStatic;
  const BodyShape* shape = nullptr;
  Quaternion orientation;
  Vector3 linearVelocity;
  float inverseMass = 0.0f;
  Vector3 angularVelocity;  // rad/s, world axes
  int32_t islandTag = 0;
  Vector3 force;   // accumulator, world axes
  JointNode* jointChain = nullptr;
  Vector3 torque;  // accumulator, world axes
  float mass = 0.0f;
  float damage = 0.0f;
  int16_t quietSteps = 0;
  int16_t stepsSinceReset = 0;
  float bounce = 0.3f;
  int32_t impactTag = 0;
  float impactThreshold = 1.25f;
  float impactThresholdReset = 1.25f;
  int32_t contactKind = 0;
  RigidBody* lastToucher = nullptr;
  NodeList<JointNode> joints;
  CarContactList* contactEvents = nullptr;
  // The owner's memory of the track's triangles around the body, for its
  // contacts with the track (none: the tree is walked each step).
  CollisionMeshCache* meshCache = nullptr;
  void* userData = nullptr;
  void* owner = nullptr;
  BodyStepCallback forceCallback = nullptr;
  BodyStepCallback postStepCallback = nullptr;
  BodyStepCallback collisionCallback = nullptr;
  BodyStepCallback impactCallback = nullptr;
  BodyContactCallback contactCallback = nullptr;
  ListNode* activeNode = nullptr;
  float factor = 1.25f;  // kept for owners; the engine does not read it
  float contactMassScale = 0.2f;

  // Angular velocity limits of the integrator, per world axis.
  static constexpr float kAngularVelocityMin[3] = {-20.0f, -20.0f, -20.0f};
  static constexpr float kAngularVelocityMax[3] = {20.0f, 20.0f, 20.0f};
  static constexpr float kLinearDamping = 0.01f;   // per second
  static constexpr float kAngularDamping = 0.05f;  // per second

  RigidBody();
  RigidBody(const RigidBody&) = delete;
  RigidBody& operator=(const RigidBody&) = delete;

  Vector3 Position() const { return transform.Translation(); }
  void SetPosition(const Vector3& position) { transform.SetTranslation(position); }
  // Sets the orientation and rebuilds the rotation rows from it.
  void SetOrientation(const Quaternion& q);

  // Zeroes both velocities, both accumulators and the rest counters.
  void ClearMotion();
  // Hands every node of `joints` back to the node pool.
  void ClearJoints() { joints.Clear(); }
  // Rebuilds `jointChain` from `joints` (in reverse list order), clearing
  // every joint's visit tag.
  void RebuildJointChain();
  // Removes this body's list entry for the joint, if it has one.
  void DetachJoint(const Joint* joint);
  // Whether one of this body's joints links it to `other`: such bodies never
  // collide with each other.
  bool IsJoinedTo(const RigidBody& other) const;
  // Takes `other`'s last toucher as this body's (every member's, for a
  // group) and tells that toucher about each one that asked to report its
  // next impact wake.
  void InheritToucher(const RigidBody& other);
  // Turns every contact in the chain that links this body to another body
  // into a contact of that other body against the static world (normal and
  // velocities turned round when this body was body 1), and takes them out
  // of this body's chain.
  void MakeContactsStatic();

  // World inertia and its inverse from the rotation rows:
  // Rᵀ diag(mass x unit inertia) R and Rᵀ diag(inverseMass x reciprocals) R.
  void ComputeWorldInertia(Matrix3& inertia, Matrix3& inverseInertia) const;
  // Advances the body alone: takes the gyroscopic term off the torque, then
  // IntegrateStep with the world inverse inertia. Needs a shape.
  void Integrate(float dt);
  // Applies and clears the accumulators, clamps the angular velocity,
  // moves and turns the body, and damps both velocities.
  void IntegrateStep(float dt, const Matrix3& inverseInertia);
};

}  // namespace vv
