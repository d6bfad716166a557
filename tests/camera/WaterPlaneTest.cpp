#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera/WaterPlane.h"
#include "render/CameraNode.h"

namespace vv::test {
namespace {

using W = WaterPlane;

// A camera at `eye` pitched down by `pitch` radians (negative: up), looking
// along +z.
void Aim(CameraNode& camera, const Vector3& eye, float pitch) {
  const float c = std::cos(pitch), s = std::sin(pitch);
  camera.world.SetRow(0, {1, 0, 0});
  camera.world.SetRow(1, {0, c, s});
  camera.world.SetRow(2, {0, -s, c});
  camera.world.SetTranslation(eye);
  MakeFrustumFromFov(camera.bounds, 1.2f, 0.75f, 0.5f, 500.0f);
}

Vector3 Evaluate(const Matrix4& m, float u, float v) {
  return m.Row(0) * u + m.Row(1) * (u * v) + m.Row(2) * v + m.Row(3);
}

TEST(WaterGrid, OneStripCoversEveryCellOnce) {
  std::vector<W::GridVertex> vertices(W::kGridVertices);
  W::GridVertices(vertices.data());
  EXPECT_EQ(vertices[31 * 32 + 31].x, 1.0f);
  EXPECT_EQ(vertices[31 * 32 + 31].z, 1.0f);
  EXPECT_FLOAT_EQ(vertices[16 * 32].z, (16.0f / 31) * (16.0f / 31));  // dense near the camera
  EXPECT_EQ(vertices[5].colour, 0xFFFFFFFFu);

  std::vector<uint16_t> indices(W::kGridIndices);
  W::GridIndices(indices.data());
  // The strip's triangles that are not degenerate: two per cell, each cell
  // once.
  std::vector<int> cells(31 * 31);
  for (int i = 0; i + 2 < W::kGridIndices; ++i) {
    const int a = indices[size_t(i)], b = indices[size_t(i) + 1], c = indices[size_t(i) + 2];
    ASSERT_LT(std::max({a, b, c}), W::kGridVertices);
    if (a == b || b == c || a == c) continue;
    const int row = std::min({a, b, c}) / 32, column = std::min({a % 32, b % 32, c % 32});
    ++cells[size_t(row * 31 + column)];
  }
  for (int n : cells) ASSERT_EQ(n, 2);
  EXPECT_EQ(W::kGridPrimitives, W::kGridIndices - 2);
}

TEST(WaterGrid, ACameraLookingUpSeesNoWater) {
  CameraNode camera;
  Aim(camera, {0, 10, 0}, -1.5707963f);
  Matrix4 m;
  EXPECT_FALSE(W::ComputeGridMatrix(camera, m));
}

// Looking down at the water: the grid's patch lies on the surface inside
// the widened view, its first row nearest the camera and its last the
// farthest edge.
TEST(WaterGrid, ThePatchSpansTheSeenSurfaceFarthestEdgeLast) {
  CameraNode camera;
  Aim(camera, {3, 10, -4}, 0.6f);
  Matrix4 m;
  ASSERT_TRUE(W::ComputeGridMatrix(camera, m));
  for (int r = 0; r < 4; ++r) EXPECT_EQ(m.m[r][3], 0.0f);
  const Vector3 eye = camera.world.Translation();
  const Vector3 k3 = Evaluate(m, 0, 0), k2 = Evaluate(m, 1, 0), k0 = Evaluate(m, 0, 1), k1 = Evaluate(m, 1, 1);
  for (const Vector3& k : {k0, k1, k2, k3}) EXPECT_NEAR(k.y, 0.0f, 1e-3f);
  const float farEdge = (k0 - eye).LengthSquared() + (k1 - eye).LengthSquared();
  EXPECT_GT(farEdge, (k2 - eye).LengthSquared() + (k3 - eye).LengthSquared());
  // The point below the view's centre line is covered by the patch's
  // bounding box.
  const Vector3 ahead = eye + camera.world.Row(2) * (eye.y / -camera.world.m[2][1]);
  EXPECT_GE(ahead.z, std::min({k0.z, k1.z, k2.z, k3.z}));
  EXPECT_LE(ahead.z, std::max({k0.z, k1.z, k2.z, k3.z}));
}

TEST(WaterGrid, ClippingKeepsTheInsideAndCornersFollowTheFarthestEdge) {
  const Vector3 square[4] = {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, -1}};
  Vector3 out[16];
  // x <= 0.5 (n = -x, d = -0.5): the right side is cut.
  const int n = W::ClipPolygon({{-1, 0, 0}, -0.5f}, square, 4, out);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < n; ++i) EXPECT_LE(out[i].x, 0.5f + 1e-6f);
  EXPECT_EQ(W::ClipPolygon({{1, 0, 0}, 5.0f}, square, 4, out), 0);

  // Equal distances everywhere: the edge starting at the lowest index.
  Vector3 k[4];
  W::PatchCorners(square, 4, {0, 0, 0}, k);
  EXPECT_EQ(k[0].x, -1.0f);
  EXPECT_EQ(k[0].z, 1.0f);
  EXPECT_EQ(k[3].z, -1.0f);
  // A triangle: the fourth corner repeats the third.
  const Vector3 triangle[3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
  W::PatchCorners(triangle, 3, {0, 0, 0}, k);
  EXPECT_EQ(k[0].x, 10.0f);  // the edge (10, 0, 0)-(0, 0, 10) is farthest
  EXPECT_EQ(k[3].x, k[2].x);
  EXPECT_EQ(k[3].z, k[2].z);
}

TEST(WaterGrid, TheBlobFadesWithTheDriversHeightAndNeedsBothAboveTheSurface) {
  Vector3 at;
  float size = 0.0f;
  uint32_t colour = 0;
  struct Case {
    float height;
    uint32_t alpha;
  };
  for (const Case& c : {Case{0.5f, 128}, Case{1.0f, 128}, Case{2.0f, 64}, Case{10.0f, 13}}) {
    ASSERT_TRUE(W::BlobPlacement({4, c.height, 2}, {4, 10, -8}, at, size, colour));
    EXPECT_EQ(colour >> 24, c.alpha) << c.height;
    EXPECT_EQ(colour & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_NEAR(at.y, 0.0f, 1e-5f);
  }
  // Beneath the driver seen from straight above.
  ASSERT_TRUE(W::BlobPlacement({0, 2, 0}, {0, 6, 0}, at, size, colour));
  EXPECT_NEAR(at.x, 0.0f, 1e-6f);
  EXPECT_NEAR(size, 6.0f / 8.0f, 1e-6f);
  EXPECT_FALSE(W::BlobPlacement({0, 0, 0}, {0, 6, 0}, at, size, colour));
  EXPECT_FALSE(W::BlobPlacement({0, 2, 0}, {0, -1, 0}, at, size, colour));
}

}  // namespace
}  // namespace vv::test
