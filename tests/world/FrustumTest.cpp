/*
 * Checks the frustum's box test in two ways: hand-placed boxes with known answers, then random
 * points compared with the projection matrix. In both, Frustum::Setup turns a camera matrix and a
 * FrustumBounds into the Frustum that TestBox reads. The second test builds the matrix from the
 * same bounds, so the two paths must agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/CameraNode.h"
#include "render/Frustum.h"

namespace vv {
namespace {

struct BoxCase {
  const char* what;
  Vector3 min, max;
  bool inside;
};

// A camera at the origin looking along +z: 90 degrees across, 4:3, near 1,
// far 150.
FrustumBounds Bounds() {
  FrustumBounds b;
  MakeFrustumFromFov(b, 1.5707963f, 0.75f, 1, 150);
  return b;
}

TEST(FrustumTest, BoxesAroundACameraAtTheOrigin) {
  Frustum f;
  Frustum::Setup(Matrix4::Identity(), f, Bounds());
  // At depth z the view reaches z to each side and 0.75 z up and down. The box above starts at y =
  // 8.5, but even at its far side, z = 11, the edge is only at 8.25.
  const BoxCase cases[] = {
      {"ahead", {-1, -1, 9}, {1, 1, 11}, true},
      {"behind", {-1, -1, -11}, {1, 1, -9}, false},
      {"beyond far", {-1, -1, 151}, {1, 1, 160}, false},
      {"across far", {-1, -1, 140}, {1, 1, 160}, true},
      {"before near", {-0.1f, -0.1f, 0.2f}, {0.1f, 0.1f, 0.9f}, false},
      {"left, outside", {-30, -1, 9}, {-11, 1, 11}, false},
      {"across the left edge", {-30, -1, 9}, {-9, 1, 11}, true},
      {"above, outside", {-1, 8.5f, 9}, {1, 10, 11}, false},   // the top edge is at 0.75 z
      {"below, just inside", {-1, -8, 11}, {1, -7, 12}, true},
      {"around the camera", {-500, -500, -500}, {500, 500, 500}, true},
  };
  for (const BoxCase& c : cases) EXPECT_EQ(Frustum::TestBox(f, c.min, c.max), c.inside) << c.what;
}

// For points (boxes of no size) the test is exact: it must agree with the
// renderer's projection for turned and moved cameras, perspective or not.
TEST(FrustumTest, PointsAgreeWithTheProjection) {
  // The fixed seed repeats the same cameras and points on each run, so a printed failure can be
  // found again.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1, 1);
  for (int ortho = 0; ortho < 2; ++ortho) {
    FrustumBounds b = Bounds();
    if (ortho) b = {-20, 20, 15, -15, 0.5f, 90, 1};   // edges given top-down
    for (int camera = 0; camera < 20; ++camera) {
      Matrix4 world;
      Matrix4::FromEuler(world, unit(random) * 3, unit(random) * 3, unit(random) * 3);
      world.SetTranslation({unit(random) * 50, unit(random) * 50, unit(random) * 50});
      Frustum f;
      Frustum::Setup(world, f, b);
      Matrix4 proj;
      MakeProjectionMatrix(b, proj);
      int inside = 0;
      for (int k = 0; k < 2000; ++k) {
        const Vector3 w = world.Translation() +
                          Vector3{unit(random), unit(random), unit(random)} * 120.0f;
        const Vector3 r = w - world.Translation();
        // The rows are the camera's unit axes, so three dot products undo its rotation without a
        // matrix inverse.
        const Vector3 c{r.Dot(world.Row(0)), r.Dot(world.Row(1)), r.Dot(world.Row(2))};
        float clip[4];
        for (int j = 0; j < 4; ++j)
          clip[j] = c.x * proj.m[0][j] + c.y * proj.m[1][j] + c.z * proj.m[2][j] + proj.m[3][j];
        const float cw = clip[3];
        const float margin = 1e-3f * std::fabs(cw);
        // A point is inside when x and y lie in -w..w and z in 0..w; each entry is the distance to
        // one of these limits.
        const float edges[] = {clip[0] + cw, cw - clip[0], clip[1] + cw, cw - clip[1], clip[2], cw - clip[2]};
        bool in = cw > 0, near_edge = false;
        for (float e : edges) {
          in = in && e >= 0;
          near_edge = near_edge || std::fabs(e) < margin;
        }
        // This close to a plane, rounding alone could make the two answers differ.
        if (near_edge) continue;
        inside += in;
        EXPECT_EQ(Frustum::TestBox(f, w, w), in) << "ortho " << ortho << " camera " << camera << " point " << k;
      }
      // Without a point inside, a test that refuses everything could pass.
      EXPECT_GT(inside, 0);
    }
  }
}

}  // namespace
}  // namespace vv
