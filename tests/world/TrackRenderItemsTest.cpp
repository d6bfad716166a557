// The track's render items in a view's render queue: their buckets,
// depths and words, alone and after the view's culling found them.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "VisibilityTestSupport.h"
#include "render/NullRenderer.h"
#include "render/RenderQueue.h"
#include "render/SurfaceRecord.h"
#include "world/TrackBatch.h"
#include "world/TrackScene.h"
#include "world/Visibility.h"

namespace vv {
namespace {

// The low part of the flags is the bucket the surface is drawn in: 3 here and 19 for the blended
// one.
constexpr uint32_t kOpaque = 3 | 0x0C00;
constexpr uint32_t kBlended = 19 | 0x0C00 | kSurfaceBlends;

class RenderItems : public ::testing::Test {
 protected:
  void SetUp() override {
    // The detail level is set on the class and not on one queue, so it is fixed before each test.
    RenderQueue::SetDetailLevel(2);
    test::PlaceCamera(camera, {0, 0, 0});
  }
  NullRenderer renderer;
  // The queue is built on the renderer, so it is declared after it and destroyed before it.
  std::unique_ptr<RenderQueue> queue = std::make_unique<RenderQueue>(renderer);
  CameraNode camera;
};

TEST_F(RenderItems, ABatchIsSortedByItsFarSideWhenBlendedAndItsNearSideWhenOpaque) {
  SurfaceRecord opaque, blended;
  opaque.flags = kOpaque;
  blended.flags = kBlended;
  TrackBatch a, b;
  a.surface = &opaque;
  b.surface = &blended;
  a.centre = b.centre = {0, 0, 1};   // straddles the camera's plane
  // The box reaches from z = -1 to z = 3, on both sides of the camera.
  a.half = b.half = {2, 2, 2};
  a.Submit(camera, 0, *queue);
  b.Submit(camera, 0, *queue);
  ASSERT_EQ(queue->Bucket(3).Count(), 1u);
  ASSERT_EQ(queue->Bucket(19).Count(), 1u);
  // The key is the centre's depth less 0.9 of the box's extent along the view: 1 - 0.9 * 2 = -0.8.
  // The blended batch adds the same 1.8 and gets 2.8. A key may be negative.
  EXPECT_FLOAT_EQ(queue->Bucket(3)[0].key, 1 - 1.8f);
  EXPECT_FLOAT_EQ(queue->Bucket(19)[0].key, 1 + 1.8f);
  EXPECT_EQ(queue->Bucket(19)[0].surface, &blended);
  EXPECT_EQ(queue->Bucket(19)[0].context, nullptr);
  EXPECT_EQ(queue->Bucket(19)[0].word, 0u);

  // A turned view projects the box's extent along its own forward axis.
  queue->Clear();
  camera.world.SetRow(0, {0.8f, 0, -0.6f});
  camera.world.SetRow(2, {0.6f, 0, 0.8f});
  a.Submit(camera, 0, *queue);
  // The centre's depth is now 0.8 and the extent 0.6 * 2 + 0.8 * 2 = 2.8, of which 0.9 is 2.52, so
  // the key is -1.72.
  EXPECT_FLOAT_EQ(queue->Bucket(3)[0].key, 0.8f - 0.9f * (0.6f * 2 + 0.8f * 2));
}

// Two surfaces in bucket 1 stand for the detailed level and one in bucket 5 for the coarse one, so
// the bucket counts tell which level was drawn.
TEST_F(RenderItems, AnInstanceDrawsTheLevelOfItsDistanceAndItsLastLevelAsAnOccluder) {
  SurfaceRecord near1, near2, far1;
  near1.flags = near2.flags = 1 | 0x0C00;
  far1.flags = 5 | 0x0C00;
  MeshLod detailed, coarse;
  detailed.surfaces = {&near1, &near2};
  coarse.surfaces = {&far1};
  LodSet lods;
  lods.centre = {0, 1, 0};
  lods.radius = 3;
  lods.levels[0] = {&detailed, 50};
  lods.levels[1] = {&coarse, 100};
  lods.levelCount = 2;
  InstanceItem item;
  item.SetLodSet(&lods);
  EXPECT_EQ(item.centre, lods.centre);
  EXPECT_EQ(item.radius, 3.0f);
  item.lighting = (200u << 16) | 1;

  // A level serves distances below its limit: 30 draws the first, 70 and 99.9 the second, and
  // exactly 100 nothing. The camera's scale multiplies the distance, so 60 at scale 2 counts as
  // 120 and is gone. A forced level of 0 or 1 is drawn even at 150, past both limits.
  const struct {
    float z, lodScale;
    int forced;
    size_t bucket1, bucket5;
  } cases[] = {{30, 1, -1, 2, 0}, {70, 1, -1, 0, 1}, {99.9f, 1, -1, 0, 1}, {100, 1, -1, 0, 0},
               {60, 2, -1, 0, 0},  {150, 1, 0, 2, 0},  {150, 1, 1, 0, 1}};
  for (const auto& c : cases) {
    queue->Clear();
    item.world.SetTranslation({0, 0, c.z});
    camera.lodScale = c.lodScale;
    lods.forced = c.forced;
    item.Submit(camera, 0, *queue);
    EXPECT_EQ(queue->Bucket(1).Count(), c.bucket1) << c.z;
    EXPECT_EQ(queue->Bucket(5).Count(), c.bucket5) << c.z;
    for (int b : {1, 5}) {
      for (const RenderItem& i : queue->Bucket(b)) {
        EXPECT_FLOAT_EQ(i.key, c.z);
        // The entry holds the address of the item's matrix, so the item has to outlive the queue's
        // use of it.
        EXPECT_EQ(i.context, &item.world);
        EXPECT_EQ(i.word, item.lighting);
      }
    }
  }

  queue->Clear();
  // The last case left level 1 forced; without this reset the coarse surface below would prove
  // nothing about occluders.
  lods.forced = -1;
  // Far beyond both limits: an occluder is submitted without a distance test, and its key is 0
  // instead of its depth.
  item.world.SetTranslation({0, 0, 5000});
  item.SubmitOccluder(*queue);
  ASSERT_EQ(queue->Bucket(5).Count(), 1u);
  EXPECT_EQ(queue->Bucket(5)[0].surface, &far1);
  EXPECT_EQ(queue->Bucket(5)[0].key, 0.0f);
  EXPECT_EQ(queue->Bucket(1).Count(), 0u);
}

// What a view found, submitted: an opaque and a blended batch straddling
// the camera's plane, a kind-0 fade object 150 ahead and an instance in the
// grid.
TEST_F(RenderItems, CulledItemsLandInTheirBucketsWithTheirDepths) {
  SurfaceRecord opaque, blended, ground, nearPart, sprites, instanceSurface;
  opaque.flags = kOpaque;
  blended.flags = kBlended;
  instanceSurface.flags = 1 | 0x0C00;
  SpriteRecord billboard;
  std::vector<TrackBatch> batches(2);
  batches[0].surface = &opaque;
  batches[1].surface = &blended;
  for (TrackBatch& b : batches) {
    b.centre = {0, 0, 1};
    b.half = {2, 2, 2};
  }
  FadedBatch fade;
  fade.kind = 0;
  fade.farPart = &billboard;
  fade.matrix.SetTranslation({0, 0, 150});
  fade.groundPart = &ground;
  fade.nearPart = &nearPart;
  fade.spritePart = &sprites;

  auto scene = std::make_unique<TrackScene>();
  // The third value of each leaf is its number, which matches the index used below to hang the
  // drawables on the parsed tree.
  const std::vector<uint8_t> tree = WriteBoundingVolumeTree(
      {{batches[0].centre, batches[0].half, 0}, {batches[1].centre, batches[1].half, 1}, {{0, 0, 150}, {5, 5, 5}, 2}});
  std::string error;
  ASSERT_TRUE(scene->tree.Parse(tree.data(), tree.size(), error)) << error;
  scene->tree.leaves[0].drawable = &batches[0];
  scene->tree.leaves[1].drawable = &batches[1];
  scene->tree.leaves[2].drawable = &fade;

  MeshLod model;
  model.surfaces = {&instanceSurface};
  LodSet lods;
  lods.radius = 1;
  lods.levels[0] = {&model, 200};
  lods.levelCount = 1;
  InstanceItem item;
  item.SetLodSet(&lods);
  item.lighting = 1;
  item.world.SetTranslation({3, 0, 40});
  scene->Insert(item, 0);

  camera.bounds.farZ = 2000;
  VisibleList list;
  CullBatches(camera, *scene, list, 500);
  // Three leaves of the tree and the one instance from the grid.
  ASSERT_EQ(list.Count(), 4u);
  for (const VisibleEntry& e : list) e.drawable->Submit(camera, 0, *queue);

  EXPECT_FLOAT_EQ(queue->Bucket(3)[0].key, -0.8f);   // opaque: near side
  EXPECT_FLOAT_EQ(queue->Bucket(19)[0].key, 2.8f);   // blended: far side
  ASSERT_EQ(queue->Bucket(kBucketGround).Count(), 1u);
  EXPECT_EQ(queue->Bucket(kBucketGround)[0].key, 0.0f);
  ASSERT_EQ(queue->Bucket(kBucketNear).Count(), 1u);
  // The top byte is the fade. Near part and sprites get 127 and the far part 128, so at this
  // distance the two sides share 255 almost evenly. The near part also carries white in its lower
  // 24 bits, while the other two leave them 0.
  EXPECT_EQ(queue->Bucket(kBucketNear)[0].word, (127u << 24) | 0xFFFFFFu);
  EXPECT_FLOAT_EQ(queue->Bucket(kBucketNear)[0].key, 150);
  ASSERT_EQ(queue->Bucket(kBucketSprites).Count(), 1u);
  EXPECT_EQ(queue->Bucket(kBucketSprites)[0].word, 127u << 24);
  // The sprites' entry points at the fade object itself, not at a matrix.
  EXPECT_EQ(queue->Bucket(kBucketSprites)[0].context, &fade);
  ASSERT_EQ(queue->Bucket(kBucketFar).Count(), 1u);
  EXPECT_EQ(queue->Bucket(kBucketFar)[0].word, 128u << 24);
  EXPECT_EQ(queue->Bucket(kBucketFar)[0].surface, &billboard);
  ASSERT_EQ(queue->Bucket(1).Count(), 1u);
  // The key is the depth along the view and not the distance: the instance's 3 to the side does
  // not count.
  EXPECT_FLOAT_EQ(queue->Bucket(1)[0].key, 40);
  EXPECT_EQ(queue->Bucket(1)[0].context, &item.world);
  // The item is declared after the scene and so is destroyed first; it must leave the grid before
  // that.
  scene->Remove(item);
}

}  // namespace
}  // namespace vv
