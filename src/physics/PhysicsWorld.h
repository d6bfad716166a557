#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/NodeList.h"
#include "core/PtrArray.h"
#include "core/Matrix3.h"
#include "physics/Broadphase.h"
#include "physics/ContactJoint.h"
#include "physics/ContactRecord.h"
#include "physics/LcpSolver.h"
#include "physics/RigidBody.h"

namespace vv {

class CollisionMesh;
struct ImpactEvent;
struct PhysicsSurface;

using ImpactCallback = void (*)(const ImpactEvent& event);

// The force and torque one joint solve applied to each body (body 2's are
// computed even when it has none or is held static), for the damage and
// break tests and for callers that watch a joint.
struct JointForces {
  Vector3 force1;
  Vector3 torque1;
  Vector3 force2;
  Vector3 torque2;
};

// The rigid-body world: the broad phase, the list of enabled bodies, the
// contact records and the work lists of a step, and the solver settings.
// A race owns one; a menu scene that shows physics owns another. Owners
// take their bodies out (RemoveBody) before the world goes; the destructor
// touches no body, so either may die first once neither is used again.
class PhysicsWorld {
 public:
  static constexpr int kContactSlots = 1024;
  // The step's contacts plus room the box-mesh test may fill before it
  // reduces its output.
  static constexpr int kContactRecords = kContactSlots + 64;
  static constexpr size_t kWorkCapacity = 1024;

  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // Into the broad phase (not yet simulated); idempotent.
  void AddBody(RigidBody& body);
  // Out of the world entirely; idempotent.
  void RemoveBody(RigidBody& body);
  // Simulated from the next step on; idempotent.
  void EnableBody(RigidBody& body);
  // Kept in the broad phase as a static obstacle, motion cleared; idempotent.
  void DisableBody(RigidBody& body);
  // After an owner has moved a body: re-sorts it in the broad phase.
  void UpdateBody(RigidBody& body);
  // Calls every queued post-step callback in queue order and empties the
  // queue.
  void RunBodyCallbacks();

  // A fresh id for bodies that must never collide with each other (one
  // car's): 1, 2, 3, ... program-wide, never 0.
  static int32_t NewGroupId();
  // Sets the id the next call returns (0 stands for 1).
  static void SetNextGroupId(int32_t id);

  // Advances one island by one step: every enabled joint solved on its
  // own, its forces added to the bodies' accumulators, then every body
  // integrated. A joint's body that is not in `bodies` is held static.
  void SolveIsland(PtrArray<Joint>& joints, PtrArray<RigidBody>& bodies);
  // Solves one joint and applies its forces. A body that is null or has no
  // inverse inertia is held static (infinite mass, no force applied). Runs
  // the damage and break tests.
  void SolveJoint(Joint& joint, RigidBody* body1, RigidBody* body2, const Matrix3* invInertia1,
                  const Matrix3* invInertia2);

  Broadphase broadphase;
  LcpProblem lcp;
  PtrArray<RigidBody> postStepQueue;
  NodeList<RigidBody> activeBodies;
  PtrArray<RigidBody> islandBodies;
  PtrArray<Joint> islandJoints;
  PtrArray<OverlapPair> pairs;
  float contactMassFactor = 1.0f;
  std::array<ContactRecord, kContactRecords> contactRecords;
  int32_t contactRecordCount = 0;
  CollisionMesh* staticMesh = nullptr;
  const PhysicsSurface* surfaceTable = nullptr;
  std::array<ContactJoint, kContactSlots> contactJoints;
  int32_t contactCount = 0;  // contact-joint slots used in this step
  // The fixed step: every placement and sync sets the same values, and the
  // world starts with them so that it never steps with a zero length.
  float stepLength = 0.01f;
  float stepRate = 100.0f;
  int32_t stepMs = 10;
  float solveLength = 0.0f;
  float solveRate = 0.0f;
  float cfm = 1e-5f;
  float erp = 0.1f;
  uint8_t options = 0;
  ImpactCallback impactCallback = nullptr;
  float impactThreshold = 0.0f;

  // Joint solves whose LCP failed (those joints applied no force in their
  // step), and the forces of the latest joint solve.
  int64_t lcpFailures = 0;
  JointForces lastJointForces;

 private:
  PtrArray<RigidBody> runningCallbacks_;
  std::vector<Matrix3> inertiaSlots_;
  LcpScratch lcpScratch_;
};

}  // namespace vv
