#include <gtest/gtest.h>

#include "car/TrackServices.h"
#include "render/SceneContainer.h"

namespace vv {
namespace {

// The smallest world a car can be given: what a test of the car drives on.
class FlatWorld : public TrackServices, public SceneContainer {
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
  bool HasWaterPlane() const override { return false; }
  bool ApplyRagdollWaterForces(RigidBody&) override { return false; }
  GroundLight GetGroundLight(const Vector3&) const override { return {}; }
  void Insert(SceneNode& node, float) override { ++filed; node.gridEntry = reinterpret_cast<GridEntry*>(this); }

  PhysicsSurface physics[kTrackSurfaceCount];
  SurfaceType surfaces[kTrackSurfaceCount];
  SkidMarkKind kinds[kSkidMarkKindCount];
  Matrix4 shadow;
  int filed = 0;

 protected:
  void Unfile(SceneNode&) override { --filed; }
  void Refile(SceneNode&) override {}
};

TEST(TrackServices, CarReachesTheCurrentTrackThroughTheInterface) {
  FlatWorld world;
  world.surfaces[7].reset = 2;
  world.kinds[3].widthScale = 0.5f;
  currentTrackServices = &world;
  TrackServices* track = currentTrackServices;
  EXPECT_EQ(track->GetSurfaces()[7].reset, 2);
  EXPECT_EQ(track->GetSkidMarkKinds()[3].widthScale, 0.5f);
  SceneNode node;
  track->GetScene().Insert(node, -1.0f);
  track->GetScene().Remove(node);
  EXPECT_EQ(world.filed, 0);
  currentTrackServices = nullptr;
}

}  // namespace
}  // namespace vv
