// The per-view culling: the view frustum's planes and tests, the cell
// search and set decoding, the tree and grid walks with their limits.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VisibilityTestSupport.h"
#include "render/Frustum.h"
#include "world/TrackBatch.h"
#include "world/TrackScene.h"
#include "world/Visibility.h"

namespace vv {
namespace {

using test::PlaceCamera;
using test::TreeBytes;
using test::TreeNodeRecord;

constexpr float kHalfRoot2 = 0.70710678f;

TEST(ViewFrustumTest, SixPlanesOfAKnownCamera) {
  CameraNode camera;
  PlaceCamera(camera, {10, 0, 0});
  ViewFrustum f;
  f.SetFromMatrix(MakeViewProjection(camera));
  const struct {
    const char* name;
    Vector3 normal;
    float distance;
  } expected[] = {
      {"near", {0, 0, 1}, -1},
      {"far", {0, 0, -1}, 100},
      {"left", {kHalfRoot2, 0, kHalfRoot2}, -10 * kHalfRoot2},
      {"right", {-kHalfRoot2, 0, kHalfRoot2}, 10 * kHalfRoot2},
      {"top", {0, -kHalfRoot2, kHalfRoot2}, 0},
      {"bottom", {0, kHalfRoot2, kHalfRoot2}, 0},
  };
  for (int i = 0; i < ViewFrustum::kPlaneCount; ++i) {
    const auto& e = expected[i];
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(f.planes[i].normal[k], e.normal[k], 1e-5f) << e.name;
      EXPECT_NEAR(f.absolute[i].normal[k], std::fabs(e.normal[k]), 1e-5f) << e.name;
    }
    EXPECT_NEAR(f.planes[i].distance, e.distance, 1e-3f) << e.name;
    EXPECT_NEAR(f.absolute[i].distance, std::fabs(e.distance), 1e-3f) << e.name;
  }
}

// A point is inside all six planes exactly when the projection puts it in
// the clip volume, for turned and moved cameras.
TEST(ViewFrustumTest, PlanesAgreeWithTheProjection) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-1, 1);
  for (int c = 0; c < 10; ++c) {
    CameraNode camera;
    Matrix4::FromEuler(camera.world, unit(random) * 3, unit(random) * 3, unit(random) * 3);
    camera.world.SetTranslation({unit(random) * 50, unit(random) * 50, unit(random) * 50});
    MakeFrustumFromFov(camera.bounds, 1.2f, 0.75f, 0.5f, 80);
    const Matrix4 vp = MakeViewProjection(camera);
    ViewFrustum f;
    f.SetFromMatrix(vp);
    int inside = 0;
    for (int i = 0; i < 2000; ++i) {
      const Vector3 p = camera.world.Translation() + Vector3{unit(random), unit(random), unit(random)} * 90;
      float clip[4];
      for (int k = 0; k < 4; ++k) clip[k] = p.x * vp.m[0][k] + p.y * vp.m[1][k] + p.z * vp.m[2][k] + vp.m[3][k];
      const float w = clip[3], margin = 1e-3f * std::fabs(w) + 1e-3f;
      const bool clipInside = clip[2] >= 0 && clip[2] <= w && std::fabs(clip[0]) <= w && std::fabs(clip[1]) <= w;
      const bool clipInsideClearly = clip[2] > margin && clip[2] < w - margin && std::fabs(clip[0]) < w - margin &&
                                     std::fabs(clip[1]) < w - margin;
      uint32_t mask;
      const bool kept = f.TestSphere(p, 0, ViewFrustum::kAllPlanes, mask);
      if (clipInsideClearly) {
        EXPECT_TRUE(kept && mask == 0);
      } else if (!clipInside) {
        EXPECT_FALSE(kept);
      }
      inside += clipInsideClearly;
    }
    EXPECT_GT(inside, 10);
  }
}

// The skid marks' corner-point frustum and the views' plane frustum bound
// the same volume: each keeps exactly the boxes that reach inside all six
// planes.
TEST(ViewFrustumTest, AgreesWithTheCornerPointFrustum) {
  std::mt19937 random(21);
  std::uniform_real_distribution<float> unit(-1, 1), size(0.1f, 6);
  int kept = 0, boxes = 0;
  for (int c = 0; c < 10; ++c) {
    CameraNode camera;
    Matrix4::FromEuler(camera.world, unit(random) * 3, unit(random) * 3, unit(random) * 3);
    camera.world.SetTranslation({unit(random) * 50, unit(random) * 50, unit(random) * 50});
    MakeFrustumFromFov(camera.bounds, 1.3f, 0.75f, 0.5f, 60);
    ViewFrustum planes;
    planes.SetFromMatrix(MakeViewProjection(camera));
    Frustum corners;
    Frustum::Setup(camera.world, corners, camera.bounds);
    for (int i = 0; i < 2000; ++i, ++boxes) {
      const Vector3 centre = camera.world.Translation() + Vector3{unit(random), unit(random), unit(random)} * 70;
      const Vector3 half{size(random), size(random), size(random)};
      uint32_t mask;
      const bool byPlanes = planes.TestBox(centre, half, ViewFrustum::kAllPlanes, mask);
      EXPECT_EQ(Frustum::TestBox(corners, centre - half, centre + half), byPlanes);
      kept += byPlanes;
    }
  }
  EXPECT_GT(kept, boxes / 50);
  EXPECT_LT(kept, boxes / 2);
}

TEST(ViewFrustumTest, BoxTestKeepsTouchingBoxesAndDropsPlanesItIsInside) {
  // A box of planes: 0 <= z <= 10, |x| <= 5, |y| <= 5.
  ViewFrustum f;
  const Vector3 normals[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
  const float distances[] = {0, 10, 5, 5, 5, 5};
  for (int i = 0; i < ViewFrustum::kPlaneCount; ++i) {
    f.planes[i] = {normals[i], distances[i]};
    f.absolute[i] = {{std::fabs(normals[i].x), std::fabs(normals[i].y), std::fabs(normals[i].z)}, distances[i]};
  }
  const uint32_t near = 1u << ViewFrustum::kNear, far = 1u << ViewFrustum::kFar;
  const struct {
    const char* what;
    Vector3 centre, half;
    uint32_t mask;
    bool kept;
    uint32_t childMask;
  } cases[] = {
      {"touching the near plane from before it", {0, 0, -0.5f}, {1, 1, 0.5f}, 63, true, near},
      {"just before the near plane", {0, 0, -0.5001f}, {1, 1, 0.5f}, 63, false, 0},
      {"wholly inside", {0, 0, 5}, {1, 1, 1}, 63, true, 0},
      {"cutting the far plane", {0, 0, 10}, {1, 1, 1}, 63, true, far},
      {"cutting near and left", {-5, 0, 0}, {1, 1, 1}, 63, true, near | 1u << ViewFrustum::kLeft},
      {"inside the planes tested", {0, 0, 5}, {1, 1, 1}, near | far, true, 0},
      {"behind, near plane not tested", {0, 0, -5}, {1, 1, 1}, 63 & ~near, true, 0},
      {"behind, no plane tested", {0, 0, -5}, {1, 1, 1}, 0, true, 0},
  };
  for (const auto& c : cases) {
    uint32_t mask = 0xFFFF;
    EXPECT_EQ(f.TestBox(c.centre, c.half, c.mask, mask), c.kept) << c.what;
    if (c.kept) {
      EXPECT_EQ(mask, c.childMask) << c.what;
    }
  }
  // The same rule for spheres.
  uint32_t mask;
  EXPECT_TRUE(f.TestSphere({0, 0, -1}, 1, 63, mask));
  EXPECT_EQ(mask, near);
  EXPECT_FALSE(f.TestSphere({0, 0, -1.001f}, 1, 63, mask));
  EXPECT_TRUE(f.TestSphere({0, 0, -1.001f}, 1, 63 & ~near, mask));
}

// Two leaves under one root: leaf 0 behind the camera, leaf 1 ahead.
struct TwoLeafTree {
  TwoLeafTree(const Vector3& rootCentre, const Vector3& rootHalf) {
    const std::vector<BvhSourceLeaf> leaves = {{{0, 0, -50}, {1, 1, 1}, 0}, {{0, 0, 50}, {1, 1, 1}, 1}};
    const std::vector<uint8_t> bytes = TreeBytes(leaves, {{rootCentre, rootHalf, 0, 2}});
    std::string error;
    EXPECT_TRUE(tree.Parse(bytes.data(), bytes.size(), error)) << error;
    tree.leaves[0].drawable = &batches[0];
    tree.leaves[1].drawable = &batches[1];
  }
  BoundingVolumeTree tree;
  TrackBatch batches[2];
};

TEST(BoundingVolumeTreeTest, ANodeInsideEveryPlaneAppendsItsLeavesUntestedUnlessTheirBitIsClear) {
  CameraNode camera;
  PlaceCamera(camera, {0, 0, 0});
  ViewFrustum f;
  f.SetFromMatrix(MakeViewProjection(camera));
  const uint8_t all = 0xFF, onlyLeaf1 = 0x02;

  TwoLeafTree inside({0, 0, 50}, {2, 2, 2});   // the root's box says it is all in view
  VisibleList list;
  inside.tree.Cull(f, &all, 8, list);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0].drawable, &inside.batches[0]);
  EXPECT_EQ(list[0].mask, 0u);
  EXPECT_EQ(list[1].mask, 0u);
  list.Reset();
  inside.tree.Cull(f, &onlyLeaf1, 8, list);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0].drawable, &inside.batches[1]);

  TwoLeafTree cutting({0, 0, 0}, {60, 60, 60});   // cuts planes: the leaves are tested
  list.Reset();
  cutting.tree.Cull(f, &all, 8, list);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0].drawable, &cutting.batches[1]);
  EXPECT_EQ(list[0].mask, 0u);
  EXPECT_EQ(list.largest, 2u);
}

TEST(BoundingVolumeTreeTest, FullStacksAndRunListsDropAndCountWhileVisibleListsGrow) {
  CameraNode camera;
  PlaceCamera(camera, {0, 0, 0});
  ViewFrustum f;
  f.SetFromMatrix(MakeViewProjection(camera));
  std::vector<uint8_t> bits(1024, 0xFF);
  std::vector<TrackBatch> batches(4000);

  // A chain 1,100 nodes deep: each inner node's first child goes on, its
  // second holds one leaf, so the walk's stack grows by one a level.
  {
    const int depth = 1100;
    std::vector<BvhSourceLeaf> leaves(size_t(depth), {{0, 0, 50}, {1, 1, 1}, 0});
    std::vector<TreeNodeRecord> nodes(size_t(2 * depth + 1));
    const Vector3 c{0, 0, 50}, h{1, 1, 1};
    for (int k = 0; k < depth; ++k) {
      nodes[size_t(k == 0 ? 0 : 2 * k - 1)] = {c, h, uint32_t((2 * k + 1) * 32), 0};
      nodes[size_t(2 * k + 2)] = {c, h, uint32_t(k * 32), 1};
    }
    nodes[size_t(2 * depth - 1)] = {c, h, 0, 1};
    const std::vector<uint8_t> bytes = TreeBytes(leaves, nodes);
    BoundingVolumeTree tree;
    std::string error;
    ASSERT_TRUE(tree.Parse(bytes.data(), bytes.size(), error)) << error;
    for (BvhLeaf& l : tree.leaves) l.drawable = &batches[0];
    VisibleList list(8192);
    tree.Cull(f, bits.data(), bits.size() * 8, list);
    EXPECT_GT(list.droppedNodes, 0u);
    EXPECT_GT(list.Count(), 1000u);
  }

  // 3,000 runs of one leaf: 2,048 are kept.
  std::vector<BvhSourceLeaf> leaves;
  for (int i = 0; i < 3000; ++i) leaves.push_back({{float(i % 20) - 10, 0, 50}, {0.5f, 0.5f, 0.5f}, uint32_t(i)});
  const std::vector<uint8_t> bytes = WriteBoundingVolumeTree(leaves, 1);
  BoundingVolumeTree tree;
  std::string error;
  ASSERT_TRUE(tree.Parse(bytes.data(), bytes.size(), error)) << error;
  for (size_t i = 0; i < tree.leaves.size(); ++i) tree.leaves[i].drawable = &batches[i];
  VisibleList list(8192);
  tree.Cull(f, bits.data(), bits.size() * 8, list);
  EXPECT_EQ(list.Count(), BoundingVolumeTree::kRunCapacity);
  EXPECT_EQ(list.droppedRuns, 3000 - BoundingVolumeTree::kRunCapacity);
  EXPECT_EQ(list[0].drawable, &batches[0]);   // the first child first

  // A list smaller than the view's visible set grows to hold all of it, in
  // the walk's order, and keeps its size for the next view.
  VisibleList small(100);
  tree.Cull(f, bits.data(), bits.size() * 8, small);
  ASSERT_EQ(small.Count(), BoundingVolumeTree::kRunCapacity);
  for (size_t i = 0; i < small.Count(); ++i) ASSERT_EQ(small[i].drawable, list[i].drawable) << i;
  const size_t grown = small.Capacity();
  EXPECT_GE(grown, BoundingVolumeTree::kRunCapacity);
  small.Reset();
  tree.Cull(f, bits.data(), bits.size() * 8, small);
  EXPECT_EQ(small.Count(), BoundingVolumeTree::kRunCapacity);
  EXPECT_EQ(small.Capacity(), grown);
}

class ThreeCellSet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(WritePotentiallyVisibleSet(test::ThreeCells(), bytes, error)) << error;
    ASSERT_TRUE(set.Parse(bytes.data(), bytes.size(), error)) << error;
  }
  uint8_t Bits() const { return set.Bitmap()[0]; }
  PotentiallyVisibleSet set;
};

TEST_F(ThreeCellSet, CellsOfPositionsAtAndBeyondTheBounds) {
  const uint32_t none = PotentiallyVisibleSet::kNoCell;
  const struct {
    Vector3 p;
    uint32_t cell;
  } cases[] = {
      {{-15, 0, -10}, 0},        // exactly on the minimum: inside
      {{-15.0001f, 0, 0}, none}, {{-10, -0.0001f, 0}, none}, {{-10, 5, -10.0001f}, none},
      {{15, 10, 10}, 2},         // on the maximum
      {{15.001f, 5, 0}, none},
      {{-5, 5, 0}, 0},           // on a split plane: the negative side
      {{-4.999f, 5, 0}, 1},      {{5, 5, 0}, 1},  {{5.001f, 5, 0}, 2},
      {{NAN, 5, 0}, none},
  };
  for (const auto& c : cases) EXPECT_EQ(set.FindCell(c.p), c.cell) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST_F(ThreeCellSet, CellsDecodeToTheirIndicesAndUpdateDecodesOnEveryChange) {
  EXPECT_EQ(set.BitCount(), 8u);
  EXPECT_EQ(Bits(), 0xFF);   // all visible until a cell is decoded
  const struct {
    uint32_t cell;
    uint8_t bits;
  } cases[] = {{0, 0x09}, {1, 0x02}, {2, 0x00}, {3, 0xFF}, {PotentiallyVisibleSet::kNoCell, 0xFF}};
  for (const auto& c : cases) {
    uint8_t bitmap = 0;
    set.DecodeCell(c.cell, &bitmap);
    EXPECT_EQ(bitmap, c.bits) << c.cell;
  }

  set.Update({-10, 5, 0});
  EXPECT_EQ(set.CurrentCell(), 0u);
  EXPECT_EQ(Bits(), 0x09);
  set.Update({-11, 6, 1});   // the same cell: nothing decoded
  EXPECT_EQ(set.decodes, 1u);
  set.Update({0, 5, 0});
  EXPECT_EQ(Bits(), 0x02);
  set.Update({-10, 5, 0});
  EXPECT_EQ(Bits(), 0x09);
  EXPECT_EQ(set.decodes, 3u);
  set.Update({10, 5, 0});
  EXPECT_EQ(Bits(), 0x00);
  set.Update({10, -1, 0});   // below the bounds: everything
  EXPECT_EQ(Bits(), 0xFF);
  EXPECT_EQ(set.decodes, 5u);
  EXPECT_EQ(set.truncatedRows, 0u);
}

// The scene of a view: the three cells, four leaves (one per visibility
// index, the cell's width apart along x, well ahead of the cameras) and a
// car-sized object in the grid.
class CulledScene : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(WritePotentiallyVisibleSet(test::ThreeCells(), bytes, error)) << error;
    ASSERT_TRUE(scene->visibleSet.Parse(bytes.data(), bytes.size(), error)) << error;
    std::vector<BvhSourceLeaf> leaves;
    for (uint32_t i = 0; i < 4; ++i) leaves.push_back({{float(i) * 2 - 3, 0, 40}, {0.5f, 0.5f, 0.5f}, i});
    bytes = WriteBoundingVolumeTree(leaves);
    ASSERT_TRUE(scene->tree.Parse(bytes.data(), bytes.size(), error)) << error;
    for (size_t i = 0; i < 4; ++i) scene->tree.leaves[i].drawable = &batches[i];
    car.world.SetTranslation({0, 0, 30});
    car.radius = 2;
    scene->Insert(car, 0);
  }
  void TearDown() override { scene->Remove(car); }
  std::vector<const Renderable*> Cull(const Vector3& at, float sizeFactor = 300) {
    CameraNode camera;
    PlaceCamera(camera, at);
    list.Reset();
    CullBatches(camera, *scene, list, sizeFactor);
    std::vector<const Renderable*> out;
    for (const VisibleEntry& e : list) out.push_back(e.drawable);
    return out;
  }
  std::unique_ptr<TrackScene> scene = std::make_unique<TrackScene>();
  TrackBatch batches[4];
  SceneNode car;
  VisibleList list;
};

TEST_F(CulledScene, TheCameraCellDecidesTheStaticGeometryAndTheGridAddsObjects) {
  using V = std::vector<const Renderable*>;
  EXPECT_EQ(Cull({-10, 5, 0}), (V{&batches[0], &batches[3], &car}));
  EXPECT_EQ(Cull({0, 5, 0}), (V{&batches[1], &car}));
  EXPECT_EQ(Cull({10, 5, 0}), (V{&car}));   // a row of -1 sees no batch
  // 0.0001 below the bounds: everything.
  EXPECT_EQ(Cull({0, -0.0001f, 0}), (V{&batches[0], &batches[1], &batches[2], &batches[3], &car}));
  EXPECT_EQ(scene->visibleSet.decodes, 4u);
}

// An object is drawn only when it covers more than about a pixel: size
// factor x size above its distance from the near plane (here 29 - its
// distance along the view is 30 less the near distance 1).
TEST_F(CulledScene, ObjectsSmallerThanAPixelAreLeftOut) {
  const struct {
    float size, sizeFactor;
    bool drawn;
  } cases[] = {{0, 14.4f, false},   // size 0: the radius 2.01; 28.94 < 29
               {0, 14.5f, true},  {2, 14.6f, true},  {2, 14.4f, false},
               {1, 28.9f, false}, {1, 29.1f, true}};
  for (const auto& c : cases) {
    scene->Remove(car);
    scene->Insert(car, c.size);
    const std::vector<const Renderable*> seen = Cull({10, 5, 0}, c.sizeFactor);
    EXPECT_EQ(!seen.empty(), c.drawn) << c.size << " " << c.sizeFactor;
  }
}

TEST(SceneGridCullTest, MoreThan512LeafCellsInViewAreDroppedAndCounted) {
  auto scene = std::make_unique<TrackScene>();
  std::vector<std::unique_ptr<SceneNode>> objects;
  for (int z = 0; z < 32; ++z) {
    for (int x = 0; x < 32; ++x) {
      objects.push_back(std::make_unique<SceneNode>());
      objects.back()->world.SetTranslation({float(x) * 32 - 496, 0, float(z) * 32 - 496});
      objects.back()->radius = 1;
      scene->Insert(*objects.back(), 0);
    }
  }
  // Straight down from above, orthographic over the whole grid.
  CameraNode camera;
  test::PlaceCamera(camera, {0, 200, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  camera.bounds = {-600, 600, -600, 600, 1, 1000, 1};
  VisibleList list;
  CullBatches(camera, *scene, list, 1000);
  EXPECT_EQ(list.Count(), TrackScene::kListCapacity);
  EXPECT_EQ(list.droppedRuns, 1024 - TrackScene::kListCapacity);
  for (auto& o : objects) scene->Remove(*o);
}

}  // namespace
}  // namespace vv
