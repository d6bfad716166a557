#pragma once

// A track for the cameras' ground and wall probes: a collision mesh and a
// water plane of the test's choosing.

#include "CarTestSupport.h"
#include "MeshFixtures.h"
#include "camera/CameraTracker.h"

namespace vv::test {

// A track whose collision mesh and water plane the tests choose; surface 1
// is seen by the cameras' rays.
class CameraTrack : public FakeTrack {
 public:
  CameraTrack() { physics[1].collisionFlags = CameraTracker::kLayerMask; }
  const CollisionMesh* GetCollisionMesh() const override { return mesh; }
  bool HasWaterPlane() const override { return water; }
  const CollisionMesh* mesh = nullptr;
  bool water = false;
};

// Both faces, so a ray from either side hits it.
inline void AddQuad(CollisionSource& source, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
  AddTriangle(source, a, b, c, 1);
  AddTriangle(source, a, c, d, 1);
  AddTriangle(source, a, c, b, 1);
  AddTriangle(source, a, d, c, 1);
}

// Ground at height 0, and a wall across the track at z = wallZ (none when
// wallZ is 0).
inline void GroundAndWall(CollisionMesh& mesh, float wallZ) {
  CollisionSource source;
  AddQuad(source, {-50, 0, -50}, {50, 0, -50}, {50, 0, 50}, {-50, 0, 50});
  if (wallZ != 0.0f) AddQuad(source, {-50, -1, wallZ}, {50, -1, wallZ}, {50, 20, wallZ}, {-50, 20, wallZ});
  source.gridToWorld = {0.01f, 0.01f, 0.01f};
  LoadOrDie(mesh, WriteOrDie(source));
}

}  // namespace vv::test
