#pragma once

// A detachable part of a car (bumper, mirror, exhaust, door, hood, trunk)
// on its own mesh node. It is drawn as a piece of the car until hits push
// it loose: the impulses that reach it are summed, past its unlock impulse
// it moves against the car (a plain part wobbles about its first joint, a
// door swings on a hinge joint, a hood or trunk on a simulated hinge) and
// past its release impulse it tears off and flies as a body of its own.
// The car owns its parts; each part may own the crash meshes of its nodes.

#include <memory>
#include <span>
#include <vector>

#include "car/Car.h"
#include "car/CrashMesh.h"
#include "core/Matrix4.h"
#include "physics/BodyShape.h"
#include "physics/CarContact.h"
#include "physics/HingeJoint.h"
#include "physics/CollisionMeshCache.h"
#include "physics/RigidBody.h"

namespace vv {

class PhysicsWorld;
class ScriptState;
class ScriptValue;
class SceneNode;

enum PartState : int {
  kPartAttached = 0,  // moves with the car, no body in the world
  kPartUnlocked = 1,  // wobbling, hinged or swinging
  kPartFree = 2,      // its own body in the world
};

// One joint of a part's panels.ini table; only the first drives the wobble.
struct PartJoint {
  bool valid = false;
  Vector3 anchor;  // car coordinates
  Vector3 minAngle, maxAngle, restAngle;  // radians
  Vector3 stiffness;
};

// What every kind of part reads of its panels.ini table; momentum values
// and the nominal already times the car's mass.
struct PartThresholds {
  float mass = 0.0f;
  CrashTunables crash;
  float unlockMomentum[2] = {};
  float releaseMomentum = 0.0f;
};

// Reads the table named after the node: fatal "cannot find panel: %s" when
// it is missing, and fatal naming the part for a mass or nominal of 0 or
// less or two equal crash momentum values (they are divided by).
// `withPartKeys` false reads only the crash keys (the body's table).
void ReadPartThresholds(ScriptState& panels, const char* name, float carMass, bool withPartKeys,
                        PartThresholds& out);

class CarPart {
 public:
  static constexpr uint32_t kBodyCategory = 8;
  static constexpr uint32_t kBodyCollideMask = 28;
  static constexpr int32_t kBodyContactKind = 14;
  static constexpr uint32_t kBodyFlags = kBodyAutoDisable | kBodyMoved;

  // Room for every contact a car collects in a frame (its collected list's
  // capacity), so that gathering them for a dent allocates nothing.
  static constexpr size_t kContactRoom = 64;

  // A bare part (tests, and the car's own bookkeeping): no node, no body.
  CarPart() { gathered_.reserve(kContactRoom); }
  // A plain part from a model node: its body box from the node's bounds,
  // its thresholds and joints from panels.ini.
  static std::unique_ptr<CarPart> Create(SceneNode& node, Car& car, ScriptState& panels);
  virtual ~CarPart();
  CarPart(const CarPart&) = delete;
  CarPart& operator=(const CarPart&) = delete;

  virtual void SetPivot(const Vector3& point);
  // Hangs the part below the part its table names as parent: fatal "Cannot
  // find parent object %s for %s" when there is none.
  virtual void ResolveParent(std::span<const std::unique_ptr<CarPart>> parts);
  virtual void ResetPose();
  // The node at its rest pose below its parent part's node or the car's.
  virtual void AttachNode();
  // Back to attached after a repair; the node points at `link`.
  virtual void Reset(VisualLink& link);
  virtual void InsertIntoScene(VisualLink& link);
  virtual void RemoveFromScene();
  // Once per physics step.
  virtual void Update(PhysicsWorld& world, float dt);
  // The car's contacts of the frame (body frame, impulses scaled).
  virtual void OnContacts(std::span<const CarContact> contacts);
  virtual void Unlock();
  virtual void Release();
  virtual void Load(ScriptState& panels);

  // The contacts that reach the part's box (impulse at least the smallest
  // that dents, within the reach radius), moved into the node's frame.
  void GatherContacts(std::span<const CarContact> contacts, std::vector<CarContact>& out) const;
  // Dents the crash mesh; with `filter` only by contacts above the smallest
  // impulse that dents.
  bool DeformCrashMesh(std::span<const CarContact> contacts, bool filter);

  // The node's place in car coordinates, from the local matrices up to the
  // car's root node (or from the world pose when it hangs from nothing).
  Matrix4 NodeInCar() const;
  // The car's velocity at a point given in car coordinates.
  Vector3 CarPointVelocity(const Vector3& point) const;

  int state = kPartAttached;
  // The part's mesh node, owned by the car's model; its name is the mesh's.
  SceneNode* node = nullptr;
  SceneNode* secondNode = nullptr;  // the hood's second mesh
  Car* car = nullptr;
  SceneNode* parentNode = nullptr;
  std::string parentName;
  PartJoint joints[2];
  VisualLink ownLink;  // used once the part is free
  RigidBody body;
  BodyShape shape;
  // The track's mesh around the body, kept between steps for its contacts.
  CollisionMeshCache trackTriangles;
  Matrix4 restPose;      // relative to the parent part when it has one
  Matrix4 restInCar;     // the same in car coordinates
  Vector3 boundsMin, boundsMax;  // the node's, in its own frame
  Vector3 pivot;
  PartThresholds thresholds;
  float accumulated = 0.0f;
  // One per node of the part (its own, and the hood's second mesh); the
  // first is the one contacts dent.
  std::unique_ptr<CrashMesh> crashMeshes[2];
  CrashMesh* CrashMeshOf() const { return crashMeshes[0].get(); }
  // Wobble.
  Vector3 angles, rates, previousVelocity;

 protected:
  // The shared set-up of every kind of part: body box, rest pose, callbacks.
  void InitFromNode(SceneNode& node, Car& car);
  // The part's body posed at its node's place in the world, moving with the
  // car, in the world and enabled.
  void LaunchBody();
  void TakeOutOfWorld();
  void LinkNode(VisualLink& link);
  // The node cut loose from the car at its place in the world.
  void DetachNodeInPlace();
  // Sets the node's matrix from a pose in car coordinates.
  void SetPoseInCar(const Matrix4& pose);
  // Reads the thresholds and gives the body its mass.
  void LoadThresholds(ScriptState& panels);
  PhysicsWorld* world_ = nullptr;  // where the body went
  // Gathers and dents: what every kind does first with its contacts.
  void GatherAndDent(std::span<const CarContact> contacts);
  std::vector<CarContact> gathered_;

 private:
  static void ApplyGravity(float dt, void* part);
  static void SyncNode(float dt, void* part);
};

// A door: a hinge joint to the car's body once unlocked, which latches
// again after a second closed and breaks above its force or torque limit.
class CarPanel : public CarPart {
 public:
  static constexpr float kOpenAngle = 1.2566371f;
  static constexpr float kForceLimitPerKg = 2452.5f;
  static constexpr float kTorqueLimitPerKg = 1177.2f;
  static constexpr float kLatchSeconds = 1.0f;
  static constexpr float kClosedAngle = 0.01f;

  // `right` for "door_r": it opens to negative angles.
  CarPanel(SceneNode& node, Car& car, ScriptState& panels, bool right);
  ~CarPanel() override;

  void ResetPose() override;
  void Reset(VisualLink& link) override;
  void RemoveFromScene() override;
  void Update(PhysicsWorld& world, float dt) override;
  void OnContacts(std::span<const CarContact> contacts) override;

  HingeJoint hinge;
  JointBreakLimits breakLimits;
  float closedTime = 0.0f;
  bool right = false;

 private:
  void Hinge();
  void Unhook();
  void Latch();
};

// A hood or trunk: a simulated hinge along its rear (hood) or front
// (trunk) edge, thrown off after a quarter second fully open.
class CarHingedPart : public CarPart {
 public:
  static constexpr float kSpring = 250.0f;
  static constexpr float kDamping = 3.5f;
  static constexpr float kRestOpening = 0.1f;
  static constexpr float kMaxOpening = 0.5f;
  static constexpr float kBreakOffSeconds = 0.25f;

  // `hood` puts the hinge at the node's minimum-z edge, else at its maximum.
  CarHingedPart(SceneNode& node, Car& car, ScriptState& panels, bool hood);

  void SetPivot(const Vector3& point) override;
  void ResetPose() override;
  void Update(PhysicsWorld& world, float dt) override;
  void OnContacts(std::span<const CarContact> contacts) override;
  virtual void LoadHinge(ScriptState& panels);
  // Once per frame: a part open for more than a quarter second flies off.
  void CheckBreakOff();
  void SetSwingDirection(const Vector3& direction);

  bool hood = false;
  float opening = 0.0f, openingRate = 0.0f;
  float maxAngle = 0.0f;  // radians
  Vector3 swingDirection{0, 1, 0}, faceNormal{0, 0, 1};
  Vector3 nodeOffset;  // from the hinge point (the pivot)
  Vector3 previousVelocity;
  float openTime = 0.0f;

 private:
  // Breaks off with the given velocity.
  void BreakOff(const Vector3& velocity);
};

}  // namespace vv
