#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RenderFixture.h"
#include "render/Image.h"
#include "render/RenderQueue.h"
#include "render/SurfaceRecord.h"

namespace vv::test {
namespace {

// Sprites through the render queue's sprite drawers on the headless device,
// checked at the pixels the camera's projection predicts.
class SpriteDrawTest : public PerspectiveTest {
 protected:
  void SetUp() override {
    PerspectiveTest::SetUp();
    View();
    RenderQueue::SetDetailLevel(2);
    // 16 x 16 texels in four quadrants: top left white, top right 0xC0,
    // bottom left 0x80, bottom right 0x40 grey.
    std::vector<uint32_t> texels(16 * 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint32_t g = y < 8 ? (x < 8 ? 0xFF : 0xC0) : (x < 8 ? 0x80 : 0x40);
        texels[size_t(y) * 16 + x] = 0xFF000000u | g << 16 | g << 8 | g;
      }
    Image image;
    image.SetFromArgb(texels.data(), 16, 16, kFormatA8R8G8B8);
    quadrants = Device().CreateTextureFromImage(nullptr, image, kTexWide | kTexSingleLevel | kTexReduceNever);
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    image.SetFromArgb(white, 2, 2, kFormatA8R8G8B8);
    plain = Device().CreateTextureFromImage(nullptr, image, kTexWide | kTexSingleLevel | kTexReduceNever);
    material.textures[0] = quadrants;
    material.blendMode = 1;   // alpha blending in the second pass
  }
  void TearDown() override {
    quadrants->Release();
    plain->Release();
    PerspectiveTest::TearDown();
  }
  // A sprite; its colour has alpha 0, so only the item word can show it.
  static SpriteRecord Sprite(const Vector3& p, float w, float h, uint32_t color) {
    SpriteRecord s;
    s.position[0] = p.x, s.position[1] = p.y, s.position[2] = p.z;
    s.halfWidth = w;
    s.halfHeight = h;
    s.color = color;
    return s;
  }
  uint32_t At(const Vector3& p) {
    const auto [x, y] = PixelOf(p);
    return Rgb(x, y);
  }

  DeviceTexture* quadrants = nullptr;
  DeviceTexture* plain = nullptr;
  Material material;
  RenderQueue queue{Device()};
};

TEST_F(SpriteDrawTest, PointSpritesFaceTheCameraUprightWithTheirTextureRectangle) {
  // Whole texture on the left; only its bottom half on the right.
  SpriteRecord whole = Sprite({-4, 0, 10}, 2, 2, 0x0000FFFFu);
  SpriteRecord bottom = Sprite({4, 0, 10}, 2, 2, 0x0000FFFFu);
  bottom.texture[1] = 8;
  queue.SubmitPoint(camera, {-4, 0, 10}, &whole, 0);
  queue.SubmitPoint(camera, {4, 0, 10}, &bottom, 0);
  ViewMaterials v;
  v.sprite = &material;
  queue.DrawRaceView(v);
  // Cyan times the texel: top left, top right, bottom left, bottom right.
  EXPECT_EQ(At({-5, 1, 10}), 0x00FFFFu);
  EXPECT_EQ(At({-3, 1, 10}), 0x00C0C0u);
  EXPECT_EQ(At({-5, -1, 10}), 0x008080u);
  EXPECT_EQ(At({-3, -1, 10}), 0x004040u);
  EXPECT_EQ(At({3, 1, 10}), 0x008080u);
  EXPECT_EQ(At({5, -1, 10}), 0x004040u);
  EXPECT_EQ(At({0, 0, 10}), 0u);
  EXPECT_EQ(At({-4, 2.6f, 10}), 0u);
  EXPECT_EQ(queue.Bucket(kBucketFar).Count(), 0u);
}

TEST_F(SpriteDrawTest, SpritesTurnWithTheCamera) {
  // The camera looks along +x: its right is -z. A wide sprite ahead of it
  // would be edge-on if it did not turn.
  camera.world.SetRow(0, {0, 0, -1});
  camera.world.SetRow(1, {0, 1, 0});
  camera.world.SetRow(2, {1, 0, 0});
  View();
  SpriteRecord s = Sprite({10, 0, 0}, 4, 2, 0x00FFFFu);
  queue.SubmitPoint(camera, {10, 0, 0}, &s, 0);
  queue.DrawSpriteBucketBatched(kBucketFar, &material);
  // Points in the camera's space (x right, y up, z ahead).
  EXPECT_EQ(At({-2, 1, 10}), 0x00FFFFu);
  EXPECT_EQ(At({2, 1, 10}), 0x00C0C0u);
  EXPECT_EQ(At({-2, -1, 10}), 0x008080u);
  EXPECT_EQ(At({2, -1, 10}), 0x004040u);
}

TEST_F(SpriteDrawTest, ClusterSpritesArePlacedScaledAndColouredByTheirBatch) {
  material.textures[0] = plain;
  const SpriteRecord sprites[2] = {Sprite({-2, 0, 0}, 0.75f, 0.75f, 0xFFFFFF), Sprite({2, 0, 0}, 0.75f, 0.75f, 0xFFFFFF)};
  SurfaceRecord cluster;
  cluster.vertices = sprites;
  cluster.primitiveCount = 2;
  // 70 batches, one chunk of 64 and one of 6: the nearest, drawn last, is
  // the only one in red and blue.
  const uint32_t nearest[2] = {0xFF0000, 0x0000FF}, others[2] = {0x00FF00, 0x00FF00};
  std::vector<std::unique_ptr<FadedBatch>> batches;
  for (int i = 0; i < 70; ++i) {
    auto b = std::make_unique<FadedBatch>();
    for (int r = 0; r < 3; ++r) b->matrix.m[r][r] = 2;   // pre-scaled rows
    b->matrix.SetTranslation({0, 0, 10.0f + float(i) * 0.5f});
    b->scale[0] = b->scale[1] = 2;
    b->spritePart = &cluster;
    b->spriteColors = i == 0 ? nearest : others;
    b->Submit(camera, 0, queue);
    batches.push_back(std::move(b));
  }
  ASSERT_EQ(queue.Bucket(kBucketSprites).Count(), 70u);
  queue.DrawSpriteBucket(kBucketSprites, &material);
  // Sprite centres at x = -4 and 4, half sizes 1.5.
  EXPECT_EQ(At({-4, 0, 10}), 0xFF0000u);
  EXPECT_EQ(At({4, 0, 10}), 0x0000FFu);
  EXPECT_EQ(At({-4, 1.2f, 10}), 0xFF0000u);
  EXPECT_EQ(At({0, 0, 10}), 0u);
  EXPECT_EQ(At({-4, 1.9f, 10}), 0u);
}

TEST_F(SpriteDrawTest, MoreSpritesThanOneLockHoldsAreDrawnInTurn) {
  // More quads than the shared quad indices cover in one draw.
  material.textures[0] = plain;
  std::vector<SpriteRecord> sprites;
  sprites.reserve(5000);
  for (int i = 0; i < 5000; ++i)
    sprites.push_back(Sprite({0, 0, 10.0f + float(i) * 0.01f}, 1, 1, i == 0 ? 0xFF00FF : 0x00FF00));
  for (const SpriteRecord& s : sprites)
    queue.SubmitPoint(camera, {s.position[0], s.position[1], s.position[2]}, &s, 0);
  ASSERT_EQ(queue.Bucket(kBucketFar).Count(), 5000u);
  queue.DrawSpriteBucketBatched(kBucketFar, &material);
  EXPECT_EQ(At({0, 0, 10}), 0xFF00FFu);
}

TEST_F(SpriteDrawTest, AClusterWithMoreSpritesThanOneLockHoldsIsDrawnWhole) {
  // One batch of 5,000 sprites, each nearer than the one before: the last,
  // in magenta, must be drawn.
  material.textures[0] = plain;
  std::vector<SpriteRecord> sprites;
  std::vector<uint32_t> colors;
  for (int k = 0; k < 5000; ++k) {
    sprites.push_back(Sprite({0, 0, 60.0f - float(k) * 0.01f}, 1, 1, 0));
    colors.push_back(k == 4999 ? 0xFF00FF : 0x00FF00);
  }
  SurfaceRecord cluster;
  cluster.vertices = sprites.data();
  cluster.primitiveCount = uint32_t(sprites.size());
  FadedBatch batch;
  batch.spritePart = &cluster;
  batch.spriteColors = colors.data();
  batch.Submit(camera, 0, queue);
  queue.DrawSpriteBucket(kBucketSprites, &material);
  EXPECT_EQ(At({0, 0, 10.01f}), 0xFF00FFu);
}

TEST_F(SpriteDrawTest, SunOcclusionSpritesAreAlphaTestedAtHalfAndTheMaterialIsRestored) {
  material.textures[0] = plain;
  material.alphaRef = 4;
  material.flags = kMaterialTwoSided;
  SpriteRecord s = Sprite({0, 0, 10}, 2, 2, 0xFFFFFF);
  // The occlusion target is white where the sun shows; occluders draw
  // black.
  Device().Clear(0xFFFFFFFFu, 1.0f, kClearTarget | kClearDepth);
  queue.Append(kBucketFar, {&s, nullptr, 10, 0x40000000u});   // alpha 64
  ViewMaterials v;
  v.sprite = &material;
  queue.DrawSunOcclusion(v);
  EXPECT_EQ(At({0, 0, 10}), 0xFFFFFFu);
  EXPECT_EQ(material.alphaRef, 4u);
  EXPECT_EQ(material.blendMode, 1u);
  EXPECT_EQ(material.flags, uint32_t(kMaterialTwoSided));
  EXPECT_EQ(material.shader, nullptr);

  queue.Append(kBucketFar, {&s, nullptr, 10, 0xFF000000u});
  queue.DrawSunOcclusion(v);
  EXPECT_EQ(At({0, 0, 10}), 0u);

  // The race view's two passes blend the faint sprite instead.
  Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  queue.Append(kBucketFar, {&s, nullptr, 10, 0x40000000u});
  queue.DrawSpriteBucketBatched(kBucketFar, &material);
  const uint32_t grey = At({0, 0, 10});
  EXPECT_NEAR(int(grey & 0xFF), 64, 2);
  EXPECT_EQ(material.flags, uint32_t(kMaterialTwoSided));   // restored after both passes
}

}  // namespace
}  // namespace vv::test
