#pragma once

// A loose prop of a track (a crate, a cone, a barrel, a sign) that stands
// still until something hits it and then moves as a rigid body of the race's
// physics world. Each is made by the object manager for a placed instance of
// the track geometry from a table of the object script
// "data/global/dynamics/dynamic_objects.qed"; it wakes, spins while
// untouched, drags, gets damaged once (swapping to its type's second model
// and box), explodes or breaks apart, and returns to its start state at
// every race start.

#include <cstdint>
#include <span>
#include <string>

#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Vector3.h"
#include "physics/BodyShape.h"
#include "physics/RigidBody.h"
#include "world/Track.h"

struct lua_State;

namespace vv {

class LightSprite;

class DynamicObjectManager;
class InstanceItem;
class PhysicsWorld;
class SceneContainer;
class SceneNode;
struct ObjectType;

class DynamicObject {
 public:
  // Script `Type`s.
  enum Kind : int { kPlain = 1, kHinged = 2, kJointed = 3 };
  // Effect flags.
  enum : uint8_t { kDestroyEffect = 1, kEmitterEffect = 2, kSpinEffect = 4 };
  // `Inertia` shapes.
  enum Inertia : int { kInertiaBox = 1, kInertiaCylinder = 2, kInertiaSphere = 3, kInertiaTube = 4 };
  // The collision mask of every object: cars, car parts and drivers.
  static constexpr uint32_t kCollideMask = 28;
  static constexpr float kGravity = 9.81f;

  DynamicObject();
  virtual ~DynamicObject();
  DynamicObject(const DynamicObject&) = delete;
  DynamicObject& operator=(const DynamicObject&) = delete;

  // Reads the object's table (at `table` on L's stack) of the script
  // `scriptName` and sets the body up at `placement`. A missing `Category`,
  // a `Mass` that is missing or not positive, or an unknown `Inertia` is
  // fatal, naming the script.
  virtual void LoadSettings(const char* scriptName, lua_State* L, int table, const ObjectType* type,
                            InstanceItem* item, const std::string& instanceName, const Matrix4& placement,
                            std::span<SceneNode* const> nodes);
  // Back to the start pose, intact, at rest, untouched and armed, and into
  // the world the object was added to.
  virtual void Reset();
  // The body back at the start placement; motion and world membership are
  // left as they are.
  virtual void SyncTransform();
  // Every physics step: damage, gravity and drag.
  virtual void ApplyForces(float dt);

  // Turns the untouched object by its spin rates for `dt` seconds.
  void Spin(float dt);
  // The body's moved handler: the item follows, the light is re-sampled.
  void OnMoved();
  // The body's wake handler: the explosion and the destroy effect.
  virtual void OnWake();

  // The world and scene the manager put the object in (none before).
  void SetWorld(PhysicsWorld* world, SceneContainer* scene) {
    world_ = world;
    scene_ = scene;
  }
  void SetManager(DynamicObjectManager* manager) { manager_ = manager; }
  // The shape in use: the intact one until the object is damaged.
  const BodyShape& Shape() const { return shapes_[damaged_ ? 1 : 0]; }
  bool Damaged() const { return damaged_; }
  // The half extents the inertia and drag use: the model box's, at
  // least 0.025 on each axis.
  const Vector3& HalfExtents() const { return halfExtents_; }

  Quaternion startOrientation;
  Vector3 startPosition;
  InstanceItem* item = nullptr;
  RigidBody body;
  // The light sprites that follow the object, linked through their `next`.
  LightSprite* sprites = nullptr;
  // The ground light under the object: `request` is its moved flag, and
  // `position` its world centre (the current box's centre), kept up to date
  // while it moves.
  GroundLightSample light;
  const ObjectType* type = nullptr;
  int kind = kPlain;
  uint8_t effectFlags = 0;
  uint8_t spinRates[3] = {};  // degrees per second about x, y and z
  uint8_t destroyFx = 0;
  int32_t explosionForce = 0;  // negated once spent
  float aeroDrag = 0.5f;
  float damageThreshold = 1.0f;
  float restitution = 0.0f;
  int32_t collisionSound = 0;
  int32_t bonusType = 0;
  float wakeThreshold = 1.25f;  // the initial one, restored at every reset

 protected:
  // Puts the item's colour word from the light levels.
  void UpdateItemLighting();
  static void ForceHandler(float dt, void* user);
  static void MovedHandler(float dt, void* user);
  static void WakeHandler(float dt, void* user);

  PhysicsWorld* world_ = nullptr;
  SceneContainer* scene_ = nullptr;
  DynamicObjectManager* manager_ = nullptr;
  // The settings asked for an explosion or a destroy effect on waking.
  bool wakeEffects_ = false;

 private:
  BodyShape shapes_[2];
  Vector3 halfExtents_;
  bool damaged_ = false;

  friend class DynamicObjectManager;
};

// The diagonal unit inertia of an `Inertia` shape for half extents, every
// component raised to at least a tenth of the largest; false for a shape
// other than 1 to 4.
bool ObjectUnitInertia(int inertia, const Vector3& halfExtents, Vector3& out);

// Whether a number field of the table at `table` is present, and its value.
bool ReadScriptNumber(lua_State* L, int table, const char* key, float& out);

}  // namespace vv
