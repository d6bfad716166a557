#pragma once

// What a car needs of the track it drives on: the race's physics world, the
// static collision mesh and the surface tables indexed by the surface id the
// mesh reports, the skid-mark settings, the scene that files the car's
// nodes, the reflection textures and shadow projection of the weather, and
// the water plane, and the light on the ground under a point. The world's track implements it and names the current
// one in `currentTrackServices` (null outside a race or menu scene).

#include <array>
#include <cstdint>
#include <span>

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "physics/PhysicsSurface.h"

namespace vv {

class CollisionMesh;
class DeviceTexture;
class PhysicsWorld;
struct RigidBody;
class SceneContainer;

// The full description of one surface id, in the order the surface script
// lists its fields. The car reads dynamics, reset, stiffness, the first
// value of each effect pair and the sparks flag.
struct SurfaceType {
  int32_t dynamics = 0;        // the car's tyre record for this ground
  int32_t reset = 0;           // 2: a wheel on it asks for a reset at once
  int32_t collisionSound = 0;
  int32_t rollingSound = 0;
  float friction = 0.0f;
  float bodyFriction = 0.0f;
  float stiffness = 0.0f;      // scales the bounce of bump-stop contacts
  float roughness = 0.0f;
  float damage = 0.0f;
  int32_t roadEffect1[2] = {};  // effect codes 0..4
  int32_t roadEffect2[2] = {};
  int32_t bodyEffect1[2] = {};
  int32_t skidMarks = 0;        // 0 none, 1-4 a SkidMarkKind
  uint8_t sparks = 0;
  uint8_t bodyCollision = 0;
  uint8_t cameraCollision = 0;
  uint8_t rayCollision = 0;
};

// How one kind of ground marks: the width of a mark, and the slip and
// lateral speeds from which marks start and how fast they darken.
struct SkidMarkKind {
  float widthScale = 0.0f;
  float slipThreshold = 0.0f;
  float slipScale = 0.0f;
  float lateralThreshold = 0.0f;
  float lateralScale = 0.0f;
};

// The light reaching a point from the track's lighting: the intensities
// (0..255) that scale the ambient and the sun light of what is drawn there.
struct GroundLight {
  uint8_t ambient = 255;
  uint8_t sun = 255;
};

inline constexpr int kTrackSurfaceCount = 64;
inline constexpr int kSkidMarkKindCount = 4;

class TrackServices {
 public:
  virtual ~TrackServices() = default;

  // The race's physics world; null in a menu scene.
  virtual PhysicsWorld* GetPhysicsWorld() const = 0;
  // The spatial grid in which cars and the rag-doll file their nodes.
  virtual SceneContainer& GetScene() = 0;
  // The static collision mesh, loaded for the track's life; null before it
  // is loaded (a menu scene has none).
  virtual const CollisionMesh* GetCollisionMesh() const = 0;
  // Per surface id, what the physics world and the ray queries read.
  virtual std::span<const PhysicsSurface, kTrackSurfaceCount> GetPhysicsSurfaces() const = 0;
  // Per surface id, the full description.
  virtual std::span<const SurfaceType, kTrackSurfaceCount> GetSurfaces() const = 0;
  // Skid-mark kinds 1-4 at indices 0-3 (a surface's kind 0 leaves no marks).
  virtual std::span<const SkidMarkKind, kSkidMarkKindCount> GetSkidMarkKinds() const = 0;
  // Red, green, blue, alpha in 0..1; alpha also scales the marks' alpha.
  virtual std::array<float, 4> GetSkidMarkColour() const = 0;
  // The two environment textures of the cars' reflective materials
  // (index 0 or 1); null while the weather has none.
  virtual DeviceTexture* GetEnvironmentTexture(int index) const = 0;
  // The shadow projection handed to the car shadows.
  virtual const Matrix4& GetShadowProjection() const = 0;
  // Whether the track has a water plane at world height 0.
  virtual bool HasWaterPlane() const = 0;
  // Adds buoyancy and water drag to a rag-doll segment that reaches down to
  // the water plane and answers true; false leaves the air drag to the
  // rag-doll.
  virtual bool ApplyRagdollWaterForces(RigidBody& segment) = 0;
  // The ground light under a world position (full light where the track
  // has no light map or no ground below).
  virtual GroundLight GetGroundLight(const Vector3& position) const = 0;
};

// The current track's services, set and cleared by the world.
inline TrackServices* currentTrackServices = nullptr;

}  // namespace vv
