#pragma once

// What the car benchmarks share: the demo database loaded from its source,
// and the flat test track (built in memory) with a physics world, as the
// current track.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DemoCarBody.h"
#include "FlatTrack.h"
#include "car/Car.h"
#include "car/TrackServices.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/PropertyDbSource.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneContainer.h"

namespace vv::bench {

class FlatTrack : public TrackServices, public SceneContainer {
 public:
  FlatTrack() {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!demo::BuildFlatTrack(bytes, error)) std::abort();
    Load(bytes, kBodyCollision);
  }
  // Another collision mesh, every surface with the given collision flags.
  FlatTrack(const std::vector<uint8_t>& bytes, uint32_t flags) { Load(bytes, flags); }
  void Load(const std::vector<uint8_t>& bytes, uint32_t flags) {
    std::string error;
    if (!mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error)) std::abort();
    for (PhysicsSurface& s : physics) s.collisionFlags = flags;
    for (int id = 0; id < 3; ++id) surfaces[id].dynamics = id;
    world.staticMesh = &mesh;
    world.surfaceTable = physics;
  }
  PhysicsWorld* GetPhysicsWorld() const override { return &world; }
  SceneContainer& GetScene() override { return *this; }
  const CollisionMesh* GetCollisionMesh() const override { return &mesh; }
  std::span<const PhysicsSurface, kTrackSurfaceCount> GetPhysicsSurfaces() const override { return physics; }
  std::span<const SurfaceType, kTrackSurfaceCount> GetSurfaces() const override { return surfaces; }
  std::span<const SkidMarkKind, kSkidMarkKindCount> GetSkidMarkKinds() const override { return kinds; }
  std::array<float, 4> GetSkidMarkColour() const override { return {0, 0, 0, 1}; }
  DeviceTexture* GetEnvironmentTexture(int) const override { return nullptr; }
  const Matrix4& GetShadowProjection() const override { return shadow; }
  bool HasWaterPlane() const override { return false; }
  bool ApplyRagdollWaterForces(RigidBody&) override { return false; }
  GroundLight GetGroundLight(const Vector3&) const override { return {}; }
  void Insert(SceneNode&, float) override {}

  CollisionMesh mesh;
  mutable PhysicsWorld world;
  PhysicsSurface physics[kTrackSurfaceCount];
  SurfaceType surfaces[kTrackSurfaceCount];
  SkidMarkKind kinds[kSkidMarkKindCount];
  Matrix4 shadow;

 protected:
  void Unfile(SceneNode&) override {}
  void Refile(SceneNode&) override {}
};

// The demo car's body, as the tests build it.
using test::BuildDemoBody;

inline void LoadDemoDatabase() {
  std::ifstream in(VELVANE_DEMO_SOURCE_DIR "database/Velvane2.lua");
  std::stringstream text;
  text << in.rdbuf();
  DbTable root;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!ParsePropertyDbSource(text.str().c_str(), &root, &error) || !WritePropertyDb(root, &bytes, &error) ||
      !LoadPropertyDbImage(bytes, &error))
    std::abort();
}

}  // namespace vv::bench
