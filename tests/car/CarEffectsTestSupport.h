#pragma once

// What the tests of the car's ground effects share: a track whose
// collision mesh is the flat test track (or any mesh made for a test), a
// box-shaped car node, and a headless device seen from above.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "FlatTrack.h"
#include "RenderFixture.h"
#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshWriter.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"

namespace vv::test {

// A track whose collision mesh is built from a source; it names itself the
// current track for its life.
class MeshTrack : public FakeTrack {
 public:
  explicit MeshTrack(const CollisionSource& source) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(WriteCollisionMesh(source, CollisionWriteOptions{}, bytes, error)) << error;
    EXPECT_TRUE(mesh.TryLoadFromBytes(bytes.data(), bytes.size(), error)) << error;
    previous_ = currentTrackServices;
    currentTrackServices = this;
  }
  MeshTrack() : MeshTrack(demo::FlatTrackSource()) {}
  ~MeshTrack() override { currentTrackServices = previous_; }
  const CollisionMesh* GetCollisionMesh() const override { return &mesh; }

  CollisionMesh mesh;

 private:
  TrackServices* previous_ = nullptr;
};

// A flat grid of flagged ground triangles in cells of `cell` metres over
// [-half, half] on x and z at height 0.
inline CollisionSource GroundGrid(float half, float cell) {
  CollisionSource s;
  const int n = int(2 * half / cell + 0.5f);
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) s.vertices.push_back({{-half + float(i) * cell, 0, -half + float(j) * cell}, {0, 0}});
  auto at = [n](int i, int j) { return uint32_t(i * (n + 1) + j); };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (auto tri : {std::array<uint32_t, 3>{at(i, j), at(i, j + 1), at(i + 1, j + 1)},
                       std::array<uint32_t, 3>{at(i, j), at(i + 1, j + 1), at(i + 1, j)}}) {
        CollisionSourceTriangle t;
        for (int k = 0; k < 3; ++k) t.vertices[k] = tri[k];
        t.triangleFlags = 1;
        s.triangles.push_back(t);
      }
    }
  }
  return s;
}

// A mesh node whose one surface is a box (positions only) and whose bounds
// are the box's, unless other bounds are given.
struct BoxNode {
  BoxNode(const Vector3& lo, const Vector3& hi) {
    const Vector3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                          {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    for (const Vector3& p : c) positions.insert(positions.end(), {p.x, p.y, p.z});
    const uint16_t faces[36] = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
                                3, 2, 6, 3, 6, 7, 0, 3, 7, 0, 7, 4, 1, 5, 6, 1, 6, 2};
    indices.assign(faces, faces + 36);
    surface.vertexFormat = kFvfXyz;
    surface.vertexStride = 12;
    surface.primitiveType = kTriangleList;
    surface.vertexCount = 8;
    surface.indexCount = 36;
    surface.primitiveCount = 12;
    surface.vertices = positions.data();
    surface.indices = indices.data();
    level.surfaces.push_back(&surface);
    node.lod.entries[0].level = &level;
    node.lod.count = 1;
    node.boundsMin = lo;
    node.boundsMax = hi;
  }
  // Places the node and brings its world matrix up to date.
  void MoveTo(const Vector3& position) {
    node.local.SetTranslation(position);
    node.world = node.local;
  }

  std::vector<float> positions;
  std::vector<uint16_t> indices;
  SurfaceRecord surface;
  MeshLod level;
  MeshNode node;
};

// The light straight down: its axes x, z and down.
inline Matrix4 LightFromAbove() {
  Matrix4 m;
  m.SetRow(0, {1, 0, 0});
  m.SetRow(1, {0, 0, 1});
  m.SetRow(2, {0, -1, 0});
  return m;
}

// A shaded device whose camera hangs `height` metres above the origin
// looking straight down, the screen's up along +z.
class TopDownTest : public PerspectiveTest {
 protected:
  void LookDown(float height, float farZ = 100.0f) {
    camera.world = Matrix4::Identity();
    camera.world.SetRow(0, {1, 0, 0});
    camera.world.SetRow(1, {0, 0, 1});
    camera.world.SetRow(2, {0, -1, 0});
    camera.world.SetTranslation({0, height, 0});
    camera.local = camera.world;
    View();
    camera.bounds.farZ = farZ;
    Device().SetProjection(camera.bounds);
    Device().SetRenderOption(kOptionCull, kCullNone);
  }
  // The back-buffer pixel a world point lands on.
  std::pair<int, int> PixelOfWorld(const Vector3& p) {
    Matrix4 view;
    Matrix4::GetInverseAffine(camera.world, view);
    return PixelOf(view.TransformPoint(p));
  }
  uint32_t RgbAt(const Vector3& p) {
    const auto [x, y] = PixelOfWorld(p);
    return Rgb(x, y);
  }
  // A grey ground square at height 0 (opaque, depth written).
  void DrawGround(uint32_t argb = 0xFF808080u) {
    const EffectGroundVertex v[4] = {{-50, 0, -50, argb}, {50, 0, -50, argb}, {50, 0, 50, argb}, {-50, 0, 50, argb}};
    Material plain;
    Device().SetWorldIdentity();
    DrawFan(plain, v, 4, kFvfXyz | kFvfDiffuse, sizeof(EffectGroundVertex));
  }

 private:
  struct EffectGroundVertex {
    float x, y, z;
    uint32_t color;
  };
};

inline uint32_t Grey(uint32_t rgb) { return (rgb >> 8) & 0xFF; }

}  // namespace vv::test
