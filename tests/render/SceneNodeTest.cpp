/*
 * Builds small scene trees from local nodes and checks what the walks over them leave behind:
 * world matrices, flags and the list of moved nodes. An update walk combines each local matrix
 * with the parent's world matrix and lists the nodes that are filed in a grid; a later grid pass
 * re-files the listed nodes and empties the list. Mesh nodes use the camera to pick a level of
 * detail and put their surfaces into the buckets of a render queue, which is inspected without
 * drawing. The camera tests check the frustum, the projection and the view history by plain
 * arithmetic.
 */
#include <gtest/gtest.h>

#include "render/CameraNode.h"
#include "render/NullRenderer.h"
#include "render/RenderQueue.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"

namespace vv {
namespace {

// A pure translation. It counts on a new Matrix4 being the identity, since only the translation is
// written.
Matrix4 At(float x, float y, float z) {
  Matrix4 m;
  m.SetTranslation({x, y, z});
  return m;
}

// The moved list is program-wide: every test starts and ends with it empty.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { MovedNodeList::Nodes().Clear(); }
  void TearDown() override { MovedNodeList::Nodes().Clear(); }
  // Makes a node count as filed without a grid. The pointer really leads to an int, so it may be
  // compared with null but never read through as a GridEntry.
  GridEntry* Filed() { return reinterpret_cast<GridEntry*>(&grid_); }
  int grid_ = 0;
};

TEST_F(SceneTest, AttachKeepsChildrenInReverseOrderAndMovesANodeWithAParent) {
  SceneNode p, q, a, b;
  a.AttachTo(p);
  b.AttachTo(p);
  // A new child goes to the front of the list, so the last one attached comes first.
  EXPECT_EQ(p.firstChild, &b);
  EXPECT_EQ(b.nextSibling, &a);
  EXPECT_EQ(a.nextSibling, nullptr);
  // Re-attaching moves: p keeps only a, q gets b.
  b.AttachTo(q);
  EXPECT_EQ(p.firstChild, &a);
  EXPECT_EQ(q.firstChild, &b);
  EXPECT_EQ(b.parent, &q);
  // The old sibling link has to be cut in the move; otherwise b would bring a along into q's list
  // of children.
  EXPECT_EQ(b.nextSibling, nullptr);
  // Detaching a middle child cuts it out of the list; its children stay.
  SceneNode c, d, e, grandchild;
  c.AttachTo(p);
  d.AttachTo(p);
  e.AttachTo(p);   // children: e, d, c, a
  grandchild.AttachTo(d);
  d.Detach();
  // d sat between e and c, so its predecessor now has to point past it.
  EXPECT_EQ(e.nextSibling, &c);
  EXPECT_EQ(d.parent, nullptr);
  EXPECT_EQ(d.nextSibling, nullptr);
  EXPECT_EQ(d.firstChild, &grandchild);
}

TEST_F(SceneTest, WorldWalkCoversRootAndDescendantsOnly) {
  SceneNode parent, root, sibling, child, grandchild;
  root.AttachTo(parent);
  sibling.AttachTo(parent);   // root's sibling
  child.AttachTo(root);
  grandchild.AttachTo(child);
  // Only the parent's world matrix is set, and the walk starts below the parent. The root's 100 +
  // 1 = 101 shows that this matrix is used as it stands and not rebuilt from the parent's local
  // one.
  parent.world = At(100, 0, 0);
  root.local = At(1, 0, 0);
  Matrix4::RotationY(child.local, 1.5707963f);
  // Set after RotationY, which fills the matrix, so that the offset is not at risk of being
  // overwritten.
  child.local.SetTranslation({0, 2, 0});
  grandchild.local = At(0, 0, 3);
  sibling.local = At(7, 7, 7);
  SceneNode::UpdateWorldTransforms(root);
  EXPECT_EQ(root.world.Translation(), (Vector3{101, 0, 0}));
  // The grandchild's offset turns with the child's rotation.
  const Vector3 g = grandchild.world.Translation();
  // The offset (0, 0, 3) picks out the third row of the child's matrix, three times over, and 101
  // comes from the root. Taking the entries from the matrix itself keeps the direction of rotation
  // out of the test.
  EXPECT_NEAR(g.x, 101 + 3 * child.local.m[2][0], 1e-5);
  EXPECT_NEAR(g.y, 2, 1e-5);
  EXPECT_NEAR(g.z, 3 * child.local.m[2][2], 1e-5);
  for (SceneNode* n : {&root, &child, &grandchild}) EXPECT_TRUE(n->flags & kNodeMoved);
  // Its local offset of (7, 7, 7) would show up here if the walk had reached it.
  EXPECT_EQ(sibling.world, Matrix4::Identity());
  EXPECT_FALSE(sibling.flags & kNodeMoved);
  EXPECT_FALSE(parent.flags & kNodeMoved);
}

TEST_F(SceneTest, WorldFixedNodeKeepsItsMatrixWhileChildrenFollowIt) {
  SceneNode root, fixed, child;
  fixed.AttachTo(root);
  child.AttachTo(fixed);
  fixed.flags = kNodeWorldFixed;
  fixed.world = At(0, 50, 0);
  // This local matrix must have no effect: combined with the root it would move the node to (9, 9,
  // 9). The grid entry makes the node eligible for the moved list, so the empty list further down
  // is due to the fixed flag alone.
  fixed.local = At(9, 9, 9);
  fixed.gridEntry = Filed();
  child.local = At(1, 0, 0);
  SceneNode::UpdateWorldTransforms(root);
  EXPECT_EQ(fixed.world.Translation(), (Vector3{0, 50, 0}));
  EXPECT_EQ(fixed.flags, uint32_t(kNodeWorldFixed));   // neither listed nor moved
  // The child is combined with the fixed node's world matrix: (1, 0, 0) + (0, 50, 0).
  EXPECT_EQ(child.world.Translation(), (Vector3{1, 50, 0}));
  EXPECT_EQ(MovedNodeList::Nodes().Count(), 0u);
}

TEST_F(SceneTest, FiledNodesAreListedOnceAndLeaveTheListWhenDestroyed) {
  SceneNode root;
  // These two live on the heap so that they can be destroyed in the middle of the test while the
  // others stay.
  auto* a = new SceneNode;
  auto* b = new SceneNode;
  SceneNode c, unfiled;
  for (SceneNode* n : {&root, a, b, &c}) n->gridEntry = Filed();
  // Attached in reverse, because children are kept newest first: the walk then meets root,
  // unfiled, a, b, c. The unfiled node has no grid entry and so leaves no gap in the list.
  c.AttachTo(root);
  b->AttachTo(root);
  a->AttachTo(root);
  unfiled.AttachTo(root);
  SceneNode::UpdateWorldTransforms(root);
  // The second walk moves the same nodes again before any grid pass has run. They are on the list
  // already and must not be added twice.
  SceneNode::UpdateWorldTransforms(root);
  auto& list = MovedNodeList::Nodes();
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list[0], &root);
  EXPECT_EQ(list[1], a);
  EXPECT_EQ(list[2], b);
  EXPECT_EQ(list[3], &c);
  // Destroying a listed node removes its one entry, keeping the order.
  a->Detach();
  delete a;
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list[0], &root);
  EXPECT_EQ(list[1], b);
  EXPECT_EQ(list[2], &c);
  b->Detach();
  delete b;
  // root and c are still listed at this point. They are destroyed at the end of the test body,
  // before TearDown, and take themselves off the list in the same way.
  EXPECT_EQ(list.Count(), 2u);
}

TEST_F(SceneTest, WalksHandleTreesDeeperThanAnyFixedStack) {
  constexpr int kDepth = 1000;
  // The vector gets its full size at once, since the nodes point at each other and growing it
  // would move them.
  std::vector<SceneNode> chain(kDepth);
  for (int i = 1; i < kDepth; ++i) {
    chain[i].AttachTo(chain[i - 1]);
    chain[i].local = At(1, 0, 0);
  }
  SceneNode::UpdateWorldTransforms(chain[0]);
  // Each of the 999 links adds 1 to x, and whole numbers of this size are exact in a float, so the
  // comparison can be exact.
  EXPECT_EQ(chain[kDepth - 1].world.Translation(), (Vector3{float(kDepth - 1), 0, 0}));
  // Hiding starts at the second node, so the first must stay visible although it heads the same
  // chain.
  SceneNode::HideSubtree(chain[1]);
  EXPECT_FALSE(chain[0].flags & kNodeHidden);
  EXPECT_TRUE(chain[kDepth - 1].flags & kNodeHidden);
  SceneNode::ShowSubtree(chain[0]);
  EXPECT_FALSE(chain[kDepth - 1].flags & kNodeHidden);
}

TEST_F(SceneTest, HideAndShowOfALeafRootLeaveItsSiblingsAlone) {
  SceneNode parent, leaf, sibling;
  leaf.AttachTo(parent);
  sibling.AttachTo(parent);
  SceneNode::HideSubtree(leaf);
  EXPECT_TRUE(leaf.flags & kNodeHidden);
  EXPECT_FALSE(sibling.flags & kNodeHidden);
  EXPECT_FALSE(parent.flags & kNodeHidden);
}

TEST_F(SceneTest, LodSelection) {
  // The levels stay empty: the test tells them apart by address alone.
  MeshLod l0, l1, l2;
  LodTable t;
  t.entries[0] = {&l0, 999};   // entry 0's start is never read
  t.entries[1] = {&l1, 10};
  t.entries[2] = {&l2, 20};
  // A forced value of -1 means that the distance decides; 0 is a real choice, namely level 0. A
  // level is entered only beyond its start: 10 still gives l0, 10.5 gives l1, and 20 still gives
  // l1 because l2 starts there.
  struct Case {
    int count, forced;
    float distance;
    MeshLod* expected;
  };
  const Case cases[] = {
      {3, -1, 0, &l0},    {3, -1, 10, &l0},  // equal to a start keeps the lower level
      {3, -1, 10.5f, &l1}, {3, -1, 20, &l1}, {3, -1, 1e6f, &l2},
      {1, -1, 1e6f, &l0},                     // one level: always level 0
      {3, 2, 0, &l2},     {3, 0, 1e6f, &l0},  // forced: distance ignored
  };
  for (const Case& c : cases) {
    t.count = c.count;
    t.forced = c.forced;
    EXPECT_EQ(t.Select(c.distance), c.expected) << c.count << " " << c.forced << " " << c.distance;
  }
}

TEST_F(SceneTest, LightInitSetsDefaultsButNotTypeOrKind) {
  LightNode light;
  // Every field set before Init holds something other than its default, so a field that Init
  // misses shows. Type and kind are the two that have to survive the call.
  light.type = kNodeLight;
  light.kind = 1;
  light.range = 5;
  light.color[0] = 0.25f;
  light.world = At(1, 2, 3);
  light.Init();
  EXPECT_EQ(light.type, kNodeLight);
  EXPECT_EQ(light.kind, 1);
  EXPECT_EQ(light.range, 1000);
  EXPECT_EQ(light.color[0], 1);
  EXPECT_EQ(light.drawWord, 1u);
  EXPECT_EQ(light.world, Matrix4::Identity());
  EXPECT_FLOAT_EQ(light.coneOuter, 3.14159265f);
}

// --- Mesh submission -----------------------------------------------------------

struct MeshFixture : SceneTest {
  NullRenderer renderer;
  // The queue is built on the renderer, so the renderer has to be declared before it.
  RenderQueue queue{renderer};
  CameraNode camera;
  MeshNode mesh;
  MeshLod near, far;
  SurfaceRecord a, b, hidden, c;

  void SetUp() override {
    // This override replaces the base version, so the moved list is emptied only if the base is
    // called here.
    SceneTest::SetUp();
    a.flags = 2;
    b.flags = 5;
    hidden.flags = 2 | kSurfaceHidden;
    c.flags = 19;
    near.surfaces = {&a, &b, &hidden};
    far.surfaces = {&c};
    mesh.lod.entries[0] = {&near, 0};
    mesh.lod.entries[1] = {&far, 10};
    mesh.lod.count = 2;
    mesh.drawWord = 0xABCD0001u;
  }
  // Counts over all buckets, so that an item in a bucket nobody expected does not go unnoticed.
  size_t Total() {
    size_t n = 0;
    for (int i = 0; i < kBucketCount; ++i) n += queue.Bucket(i).Count();
    return n;
  }
};

TEST_F(MeshFixture, SubmitsEachSurfaceToItsBucketWithDepthAlongTheView) {
  // Camera at the origin looking down +x (third row), mesh 3 ahead and 4
  // aside: depth 3, LOD distance 5 (near level).
  Matrix4::RotationY(camera.world, 1.5707963f);
  camera.world.SetTranslation({0, 0, 0});
  mesh.world = At(3, 0, 4);
  // Writes the view axis exactly, free of the rounding in RotationY. The depth is the offset (3,
  // 0, 4) along (1, 0, 0), which is 3, while the level of detail uses the full distance, sqrt(9 +
  // 16) = 5.
  camera.world.SetRow(2, {1, 0, 0});
  mesh.Submit(camera, 0, queue);
  ASSERT_EQ(queue.Bucket(2).Count(), 1u);
  ASSERT_EQ(queue.Bucket(5).Count(), 1u);
  EXPECT_EQ(Total(), 2u);   // the hidden surface is skipped
  const RenderItem& item = queue.Bucket(2)[0];
  EXPECT_EQ(item.surface, &a);
  // The item points at the node's own world matrix, so the node has to outlive the queued item.
  EXPECT_EQ(item.context, &mesh.world);
  EXPECT_FLOAT_EQ(item.key, 3);
  EXPECT_EQ(item.word, 0xABCD0001u);

  // The LOD distance scale moves the node into the far level.
  queue.Clear();
  // 5 * 2.5 = 12.5 is beyond the far level's start of 10.
  camera.lodScale = 2.5f;
  mesh.Submit(camera, 0, queue);
  EXPECT_EQ(queue.Bucket(19).Count(), 1u);
  EXPECT_EQ(Total(), 1u);
}

TEST_F(MeshFixture, SkinnedNodesGoToTheSkinnedBucketWithTheirBones) {
  Matrix4 bones[2];
  // Having bones is what changes the route: the surfaces' own bucket numbers are then ignored, and
  // the items carry the bone set in place of the world matrix.
  mesh.bones = {2, bones};
  mesh.Submit(camera, 0, queue);
  ASSERT_EQ(queue.Bucket(kBucketSkinned).Count(), 3u);   // hidden surfaces too
  EXPECT_EQ(queue.Bucket(kBucketSkinned)[0].context, &mesh.bones);
  EXPECT_EQ(Total(), 3u);
}

TEST_F(MeshFixture, HiddenNodesAndMissingLevelsSubmitNothing) {
  mesh.flags |= kNodeHidden;
  mesh.Submit(camera, 0, queue);
  EXPECT_EQ(Total(), 0u);
  // A node without any level filled in has nothing to select, and Submit has to return without
  // touching a level.
  MeshNode empty;
  empty.Submit(camera, 0, queue);
  EXPECT_EQ(Total(), 0u);
}

TEST_F(MeshFixture, AFullBucketDropsFurtherItems) {
  // Each call adds one item to bucket 2, so the last call finds it full. The count then stays at
  // the capacity.
  for (size_t i = 0; i < RenderBucket::kCapacity + 1; ++i) mesh.Submit(camera, 0, queue);
  EXPECT_EQ(queue.Bucket(2).Count(), RenderBucket::kCapacity);
}

// --- Camera --------------------------------------------------------------------

TEST(CameraTest, DefaultsAndFrustumFromFov) {
  CameraNode camera;
  EXPECT_EQ(camera.type, kNodeCamera);
  EXPECT_EQ(camera.nearZ, 1);
  EXPECT_EQ(camera.farZ, 1000);
  EXPECT_FLOAT_EQ(camera.fov, 3.14159265f / 2);
  EXPECT_EQ(camera.lodScale, 1);
  FrustumBounds b;
  // Half of the 90 degree angle has a tangent of 1, which gives the side edges; the ratio 0.75
  // scales it to the top and bottom edges.
  MakeFrustumFromFov(b, 3.14159265f / 2, 0.75f, 1, 500);
  EXPECT_NEAR(b.right, 1, 1e-6);
  EXPECT_NEAR(b.left, -1, 1e-6);
  EXPECT_NEAR(b.top, 0.75, 1e-6);
  EXPECT_NEAR(b.bottom, -0.75, 1e-6);
  EXPECT_EQ(b.nearZ, 1);
  EXPECT_EQ(b.farZ, 500);
  EXPECT_EQ(b.orthographic, 0);
}

// Points on the near and far planes land at depth 0 and 1; the off-centre
// edges land on -1 and +1.
TEST(CameraTest, ProjectionMapsTheViewVolumeOntoClipSpace) {
  for (int ortho = 0; ortho < 2; ++ortho) {
    // The volume is off centre on both axes, so a matrix without the centre offset fails. A
    // symmetrical volume would hide that, because its offset is zero.
    FrustumBounds b{-1, 3, -2, 1, 2, 10, ortho};
    Matrix4 m;
    MakeProjectionMatrix(b, m);
    auto project = [&](float x, float y, float z) {
      float out[4];
      // The point is a row vector multiplied from the left, so the translation sits in the fourth
      // row. The division by out[3] afterwards matters only for the perspective case.
      for (int c = 0; c < 4; ++c) out[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
      return Vector3{out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    };
    const float n = b.nearZ;
    const Vector3 low = project(b.left, b.bottom, n);
    const Vector3 high = project(b.right, b.top, n);
    EXPECT_NEAR(low.x, -1, 1e-5) << ortho;
    EXPECT_NEAR(low.y, -1, 1e-5) << ortho;
    EXPECT_NEAR(low.z, 0, 1e-5) << ortho;
    EXPECT_NEAR(high.x, 1, 1e-5) << ortho;
    EXPECT_NEAR(high.y, 1, 1e-5) << ortho;
    // In perspective the right edge 3 at distance 2 becomes 3 * 10 / 2 = 15 at distance 10; in the
    // orthographic case it stays at 3.
    const float s = ortho ? 1 : b.farZ / n;   // the far plane's edges scale with distance
    EXPECT_NEAR(project(b.right * s, b.top * s, b.farZ).z, 1, 1e-5) << ortho;
  }
}

TEST(CameraTest, ViewHistoryHoldsInversesOfTheLocalMatrixNewestFirst) {
  CameraNode camera;
  camera.local = At(1, 2, 3);
  // Fills every entry with the same inverse, so no entry is left without a valid view.
  camera.ResetViewHistory();
  for (const Matrix4& m : camera.viewHistory) EXPECT_EQ(m.Translation(), (Vector3{-1, -2, -3}));
  camera.local = At(5, 0, 0);
  camera.world = At(99, 99, 99);   // the history ignores the world matrix
  camera.PushViewHistory();
  EXPECT_EQ(camera.viewHistory[0].Translation(), (Vector3{-5, 0, 0}));
  // The push moved the older entries back by one. After a single push the last entry still holds
  // the matrix from the reset.
  EXPECT_EQ(camera.viewHistory[1].Translation(), (Vector3{-1, -2, -3}));
  EXPECT_EQ(camera.viewHistory[7].Translation(), (Vector3{-1, -2, -3}));
}

}  // namespace
}  // namespace vv

#include "render/SceneContainer.h"

namespace vv {
namespace {

// A grid that records what it files.
class FakeGrid : public SceneContainer {
 public:
  // Gives each node a distinct non-null entry, which is what makes it count as filed. There is
  // room for eight inserts and no check beyond that.
  void Insert(SceneNode& node, float) override { node.gridEntry = reinterpret_cast<GridEntry*>(&entries[count++]); }
  std::vector<SceneNode*> refiled, unfiled;
  int entries[8] = {};
  int count = 0;

 protected:
  // The base class calls these two hooks from Remove and UpdateDirty; recording the nodes shows
  // which were handed over, and how often.
  void Unfile(SceneNode& node) override { unfiled.push_back(&node); }
  void Refile(SceneNode& node) override { refiled.push_back(&node); }
};

TEST_F(SceneTest, GridPassRefilesMovedNodesOnceAndRemoveUnlists) {
  FakeGrid grid;
  SceneNode root, car, loose;
  car.AttachTo(root);
  grid.Insert(car, -1.0f);
  // Filed but in no tree that is walked, so this node must never turn up among the moved ones.
  grid.Insert(loose, -1.0f);
  SceneNode::UpdateWorldTransforms(root);
  SceneNode::UpdateWorldTransforms(root);
  EXPECT_EQ(MovedNodeList::Nodes().Count(), 1u);
  grid.UpdateDirty();
  EXPECT_EQ(grid.refiled, (std::vector<SceneNode*>{&car}));
  // The pass has to clear these flags as well as the list; a node still marked as listed would be
  // passed over by the next walk.
  EXPECT_EQ(car.flags & kNodeGridClearMask, 0u);
  EXPECT_EQ(MovedNodeList::Nodes().Count(), 0u);

  // Moved again, then removed before the pass: nothing left to re-file.
  SceneNode::UpdateWorldTransforms(root);
  grid.Remove(car);
  grid.Remove(car);   // not filed any more: left alone
  // One entry for two calls: the first Remove clears gridEntry, and the second goes by that.
  EXPECT_EQ(grid.unfiled, (std::vector<SceneNode*>{&car}));
  EXPECT_EQ(car.gridEntry, nullptr);
  EXPECT_FALSE(car.flags & kNodeListed);
  grid.UpdateDirty();
  // Still the single re-filing from the first pass. A node left on the list after Remove would
  // have been filed again.
  EXPECT_EQ(grid.refiled.size(), 1u);
}

}  // namespace
}  // namespace vv
