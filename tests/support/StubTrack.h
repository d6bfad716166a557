#pragma once

// A track that offers a car nothing: no physics world, no collision mesh,
// zeroed surface tables, full ground light, and a scene that files nothing.
// Tests derive from it and override what they look at.

#include "car/TrackServices.h"
#include "core/Matrix4.h"
#include "render/SceneContainer.h"

namespace vv::test {

class StubTrack : public TrackServices, public SceneContainer {
 public:
  PhysicsWorld* GetPhysicsWorld() const override { return nullptr; }
  SceneContainer& GetScene() override { return *this; }
  const CollisionMesh* GetCollisionMesh() const override { return nullptr; }
  std::span<const PhysicsSurface, kTrackSurfaceCount> GetPhysicsSurfaces() const override { return physics; }
  std::span<const SurfaceType, kTrackSurfaceCount> GetSurfaces() const override { return surfaces; }
  std::span<const SkidMarkKind, kSkidMarkKindCount> GetSkidMarkKinds() const override { return kinds; }
  std::array<float, 4> GetSkidMarkColour() const override { return {0, 0, 0, 1}; }
  DeviceTexture* GetEnvironmentTexture(int) const override { return nullptr; }
  const Matrix4& GetShadowProjection() const override { return shadow; }
  bool HasWaterPlane() const override { return waterPlane; }
  bool ApplyRagdollWaterForces(RigidBody&) override { return false; }
  GroundLight GetGroundLight(const Vector3&) const override { return {}; }
  void Insert(SceneNode&, float) override {}

  PhysicsSurface physics[kTrackSurfaceCount];
  SurfaceType surfaces[kTrackSurfaceCount];
  SkidMarkKind kinds[kSkidMarkKindCount];
  Matrix4 shadow;
  bool waterPlane = false;

 protected:
  void Unfile(SceneNode&) override {}
  void Refile(SceneNode&) override {}
};

}  // namespace vv::test
