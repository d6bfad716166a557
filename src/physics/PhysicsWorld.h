#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/NodeList.h"
#include "core/PtrArray.h"
#include "core/Matrix3.h"
#include "physics/Broadphase.h"
#include "physics/CarContact.h"
#include "physics/ContactJoint.h"
#include "physics/ContactRecord.h"
#include "physics/LcpSolver.h"
#include "physics/RigidBody.h"

namespace vv {

class CollisionMesh;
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
// A race owns one; a menu scene that shows physics owns another.
// Everything runs on the main thread; once the work arrays have grown to
// the scene, a step allocates nothing. Owners
// take their bodies out (RemoveBody) before the world goes; the destructor
// touches no body, so either may die first once neither is used again.
class PhysicsWorld {
 public:
  static constexpr int kContactSlots = 1024;
  // The step's contacts plus room the box-mesh test may fill before it
  // reduces its output.
  static constexpr int kContactRecords = kContactSlots + 64;
  static constexpr size_t kWorkCapacity = 1024;
  static constexpr size_t kImpactEventCapacity = 24;
  // Starting sizes of the pair search's wake and reset lists and of the
  // island walk's stack; all three grow when a scene needs more.
  static constexpr size_t kWakeListCapacity = 2048;
  static constexpr size_t kResetListCapacity = 4096;
  static constexpr size_t kIslandStackCapacity = 512;
  // Rest test: squared speeds below these count as quiet.
  static constexpr float kRestLinearSpeed2 = 0.0225f;
  static constexpr float kRestAngularSpeed2 = 1.44f;
  static constexpr int kRestQuietSteps = 12;
  static constexpr int kRestMaxSteps = 2000;

  // What the latest step did, for tests and the benchmark.
  struct StepStats {
    int32_t pairs = 0;            // pairs handed to the narrow phase
    int32_t contactsUsed = 0;     // contact-joint slots filled
    int32_t contactsDropped = 0;  // contacts that found no record or slot
    int32_t islands = 0;
    int32_t disabled = 0;         // bodies put to rest
  };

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

  // Advances the world by one fixed step: pair search, forces, narrow
  // phase, islands solved, broad phase updated, post-step callbacks queued,
  // bodies at rest disabled. `dt` goes to the force callbacks; the solve
  // uses stepLength.
  void Step(float dt);
  // The pair filter: fills `pairs` with the broad-phase pairs of enabled
  // bodies that may touch, marks sensors, and wakes the disabled bodies
  // that an enabled body's box overlaps (tentatively).
  void FindPairs();
  // Turns `pairs` and every active body's meeting with the static mesh into
  // contact joints; keeps or puts back to sleep tentatively woken bodies;
  // records contact and impact events.
  void NarrowPhase();
  // The next contact-joint slot for the record (body 2 none for the static
  // world) with its friction and bounce, linked into the bodies' chains;
  // nothing when every slot is used.
  void AddContactJoint(RigidBody& body1, ContactRecord& record, uint32_t flags, RigidBody* body2);
  // An owner's own contact against the static world (a wheel's): no
  // friction rows; nothing when the slots or the records are used up.
  void AddStaticContact(const Vector3& position, const Vector3& normal, RigidBody& body, float depth,
                        float bounce);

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
  std::span<const PhysicsSurface> surfaceTable;  // empty until a track sets it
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
  // Static impacts of the step, up to kImpactEventCapacity; the track's
  // objects take and empty it.
  std::vector<ImpactEvent> impactEvents;
  StepStats lastStep;
  // Which world and which of its steps: unique for the program's run, so
  // readers that share work within one step know a later step, or another
  // world made where an old one stood, when they see it.
  const uint64_t serial;
  uint64_t stepsTaken = 0;

  // Joint solves whose LCP failed (those joints applied no force in their
  // step), and the forces of the latest joint solve.
  int64_t lcpFailures = 0;
  JointForces lastJointForces;

 private:
  void StaticPhase(RigidBody& body, int budget);
  void ReleaseHeld(RigidBody& body, RigidBody& by);
  void BuildIslands();
  void RestTest();
  const PhysicsSurface& Surface(int32_t id) const;

  PtrArray<RigidBody> runningCallbacks_;
  PtrArray<RigidBody> wakeList_;
  PtrArray<OverlapPair> resetList_;
  PtrArray<RigidBody> islandStack_;
  std::vector<Matrix3> inertiaSlots_;
  LcpScratch lcpScratch_;
};

}  // namespace vv
