#include "car/CarShadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CarEffectsTestSupport.h"
#include "render/RenderQueue.h"

namespace vv::test {
namespace {

constexpr int kTargetSize = 64;

class CarShadowTest : public TopDownTest {
 protected:
  // A 2 x 1 x 4 m box car whose bottom is 0.5 m above the flat track.
  CarShadowTest() : car({-1, -0.5f, -2}, {1, 0.5f, 2}) {
    car.MoveTo({0, 1.0f, 0});
    shadow.lightFrame = LightFromAbove();
    shadow.carNode = &car.node;
  }

  // The shadow target's pixel at (u, v), through a copy onto the back
  // buffer (48 x 48 pixels for the whole target).
  uint32_t TargetAt(float u, float v) {
    Device().Clear(0xFF000000u, 1.0f, kClearTarget);
    DrawTexturedQuad(shadow.Target(), 0, 0, 48, 48);
    return Rgb(int(u * 47.0f + 0.5f), int(v * 47.0f + 0.5f));
  }

  // The shadow pass, then the ground seen from above with the shadow
  // drawn through the queue: shaded 1.2 m in front of the middle, not
  // behind it.
  void ExpectOnlyFrontShaded() {
    CarShadowList::Shadows().Push(&shadow);
    CarShadowList::RenderShadowPass(Device());
    CarShadowList::Shadows().Clear();
    LookDown(12.0f);
    DrawGround();
    RenderQueue queue(Device());
    shadow.Submit(camera, 0, queue);
    queue.DrawRaceView(ViewMaterials{});
    EXPECT_LT(Grey(RgbAt({0, 0, 1.2f})), 0x70u);
    EXPECT_NEAR(Grey(RgbAt({0, 0, -1.2f})), 0x80u, 4u);
  }

  MeshTrack track;
  BoxNode car;
  CarShadow shadow;
};

TEST_F(CarShadowTest, TargetHoldsTheSilhouetteAndTheGroundUnderTheCarDarkens) {
  shadow.Init(CarShadow::kProjected | CarShadow::kBlob, kTargetSize);
  ASSERT_EQ(shadow.Flags(), CarShadow::kProjected | CarShadow::kBlob);
  ASSERT_NE(shadow.Target(), nullptr);
  shadow.Update();
  ASSERT_GT(shadow.projectedMesh.vertexCount, 0u);
  ASSERT_GT(shadow.blobMesh.vertexCount, 0u);
  EXPECT_EQ(shadow.projectedMesh.vertexCount % 3, 0u);
  // The bounds hold the ground copies under the car.
  EXPECT_LE(shadow.boundsMin.x, -1.0f);
  EXPECT_GE(shadow.boundsMax.x, 1.0f);
  EXPECT_NEAR(shadow.boundsMax.y, 0.005f, 1e-4f);

  CarShadowList::Shadows().Push(&shadow);
  CarShadowList::RenderShadowPass(Device());
  // The pass leaves the back buffer as the target.
  Device().SetViewport(0, 0, kWidth, kHeight, 0);
  // White round the silhouette (x has 0.1 m of margin each side), grey in it.
  const uint32_t inside = TargetAt(0.5f, 0.5f);
  for (int shift : {0, 8, 16}) EXPECT_LT((inside >> shift) & 0xFF, 0xA0u) << shift;
  EXPECT_EQ(TargetAt(0.0f, 0.5f), 0xFFFFFFu);
  EXPECT_EQ(TargetAt(1.0f, 0.5f), 0xFFFFFFu);
  EXPECT_EQ(TargetAt(0.5f, 0.0f), 0xFFFFFFu);

  // The race view: the shadow pass, then the scene through the queue.
  Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
  LookDown(12.0f);
  DrawGround();
  RenderQueue queue(Device());
  shadow.Submit(camera, 0x01020304u, queue);
  ASSERT_EQ(queue.Bucket(4).Count(), 2u);
  EXPECT_EQ(queue.Bucket(4)[0].context, nullptr);
  EXPECT_EQ(queue.Bucket(4)[0].word, 0x02030400u);
  EXPECT_FLOAT_EQ(queue.Bucket(4)[0].key, 12.0f - 0.005f);
  queue.DrawRaceView(ViewMaterials{});
  const uint32_t under = Grey(RgbAt({0, 0, 0})), beside = Grey(RgbAt({4, 0, 0}));
  EXPECT_NEAR(beside, 0x80u, 2u);
  EXPECT_LT(under, beside * 3 / 4);
  CarShadowList::Shadows().Clear();
}

// The target is read the way the ground copies sample it: a silhouette
// only over the front half of the car darkens only the front half's ground.
TEST_F(CarShadowTest, ShadowFallsOnTheSideOfTheCarThatCastsIt) {
  BoxNode front({-1, -0.5f, 0.2f}, {1, 0.5f, 2});
  front.node.boundsMin = car.node.boundsMin;  // the same box as the car
  front.node.boundsMax = car.node.boundsMax;
  front.MoveTo({0, 1.0f, 0});
  shadow.carNode = &front.node;
  shadow.Init(CarShadow::kProjected, kTargetSize);
  shadow.Update();
  ExpectOnlyFrontShaded();
}

// The thrown driver's shadow draws his posed mesh through the skinned
// silhouette: a body bent forward by its bone shades the ground in front.
TEST_F(CarShadowTest, ThrownDriverCastsHisPosedShadow) {
  struct SkinVertex {
    float x, y, z, weight;
    uint8_t bones[4];
  };
  static_assert(sizeof(SkinVertex) == 20);
  BoxNode driver({-0.5f, -0.25f, -0.5f}, {0.5f, 0.25f, 0.5f});
  std::vector<SkinVertex> skin;
  for (size_t i = 0; i < driver.positions.size(); i += 3)
    skin.push_back({driver.positions[i], driver.positions[i + 1], driver.positions[i + 2], 0.0f, {0, 1, 0, 0}});
  driver.surface.vertices = skin.data();
  driver.surface.vertexFormat = kFvfXyzB2 | kFvfLastBetaUByte4;
  driver.surface.vertexStride = sizeof(SkinVertex);
  driver.node.boundsMin = car.node.boundsMin;
  driver.node.boundsMax = car.node.boundsMax;
  driver.MoveTo({0, 1.0f, 0});
  Matrix4 bones[2];
  bones[1].SetTranslation({0, 1.0f, 1.2f});  // the posed body, in the world
  driver.node.bones = {2, bones};
  shadow.carNode = &driver.node;
  shadow.Init(CarShadow::kProjected | CarShadow::kSkinnedSilhouette, kTargetSize);
  EXPECT_EQ(shadow.silhouetteMaterial.shader, Device().GetShader(CarShadow::kSkinnedSilhouetteShader));
  shadow.Update();
  ExpectOnlyFrontShaded();
  EXPECT_EQ(driver.surface.objectData, &driver.node.bones);
}

TEST_F(CarShadowTest, BlobFadesOutThreeMetresBelowTheCar) {
  shadow.Init(CarShadow::kBlob, kTargetSize);
  struct Case {
    float lowest;  // the car's lowest point above the ground
    uint32_t alpha;
  };
  for (const Case& c : {Case{0.0f, 128}, Case{1.5f, 64}, Case{3.0f, 0}}) {
    SCOPED_TRACE(c.lowest);
    car.MoveTo({0, c.lowest + 0.5f, 0});
    shadow.Update();
    ASSERT_GT(shadow.blobMesh.vertexCount, 0u);
    EXPECT_EQ(shadow.projectedMesh.vertexCount, 0u);
    for (uint32_t i = 0; i < shadow.blobMesh.vertexCount; ++i) {
      const EffectVertex& v = shadow.BlobVertices()[i];
      ASSERT_EQ(v.color, c.alpha << 24) << i;
      ASSERT_FLOAT_EQ(v.y, 0.005f);
    }
  }
}

TEST_F(CarShadowTest, HangingWheelsStretchTheBoxDownToTheirCentresLessTheTyre) {
  BoxNode wheel({-0.3f, -0.3f, -0.3f}, {0.3f, 0.3f, 0.3f});
  wheel.node.local.SetTranslation({1, -1.5f, 1.5f});  // 1 m below the body's box
  car.MoveTo({0, 2.0f, 0});
  shadow.Init(CarShadow::kProjected, kTargetSize);
  shadow.Update();
  // The camera looks down the light from 10 m above the box's middle.
  EXPECT_NEAR(shadow.shadowCamera.Translation().y, 2.0f + 10.0f, 1e-4f);
  shadow.wheelNodes[2] = &wheel.node;
  shadow.Update();
  const float lowY = -1.5f - 0.35f;
  EXPECT_NEAR(shadow.shadowCamera.Translation().y, 2.0f + (0.5f + lowY) / 2 + 10.0f, 1e-4f);
}

TEST_F(CarShadowTest, NoGroundUnderTheCarGivesEmptyMeshesAndNoItems) {
  shadow.Init(CarShadow::kProjected | CarShadow::kBlob, kTargetSize);
  car.MoveTo({500, 1.0f, 0});
  shadow.Update();
  EXPECT_EQ(shadow.projectedMesh.vertexCount, 0u);
  EXPECT_EQ(shadow.blobMesh.vertexCount, 0u);
  RenderQueue queue(Device());
  shadow.Submit(camera, 0, queue);
  for (int b = 0; b < kBucketCount; ++b) EXPECT_EQ(queue.Bucket(b).Count(), 0u) << b;
  const uint32_t draws = Device().DrawCount();
  shadow.Render();
  EXPECT_EQ(Device().DrawCount(), draws);
  // A rag-doll out of the world holds its shadow empty too.
  car.MoveTo({0, 1.0f, 0});
  const int32_t outOfWorld = 0;
  shadow.condition = &outOfWorld;
  shadow.Update();
  EXPECT_EQ(shadow.blobMesh.vertexCount, 0u);
}

// Large ground triangles reach far beyond the shadow. The projected copies
// keep the target's picture (less the strip beyond the faces the light
// enters by) and little more, as its rim is white and would multiply the
// ground by one; the blob keeps all of its patch, and a corner cut out of a
// sloping triangle takes the blob's transparency there.
TEST_F(CarShadowTest, GroundCopiesKeepAllOfTheirPictureAndLittleBeyondIt) {
  car.MoveTo({0, 2.0f, 0});  // fading: the blob's transparency follows the slope
  for (float slope : {0.0f, 0.08f}) {
    SCOPED_TRACE(slope);
    CollisionSource source = GroundGrid(16, 16);  // eight triangles 16 m across
    for (CollisionSourceVertex& v : source.vertices) v.position.y = slope * v.position.x;
    MeshTrack ground(source);
    shadow.Init(CarShadow::kProjected | CarShadow::kBlob, kTargetSize);
    shadow.Update();
    struct Mesh {
      const SurfaceRecord& mesh;
      float reach;  // the furthest u or v from the middle
      float least;  // of the area in u and v
    };
    for (const Mesh& m : {Mesh{shadow.projectedMesh, 0.5f * 1.01f, 0.94f},
                          Mesh{shadow.blobMesh, 0.625f * 1.01f, 4 * 0.625f * 1.01f * 0.625f * 1.01f - 1e-3f}}) {
      const auto* v = static_cast<const EffectVertex*>(m.mesh.vertices);
      ASSERT_GT(m.mesh.vertexCount, 0u);
      float area = 0;
      for (uint32_t i = 0; i < m.mesh.vertexCount; i += 3) {
        for (uint32_t k = i; k < i + 3; ++k) {
          EXPECT_LE(std::fabs(v[k].u - 0.5f), m.reach + 1e-4f) << k;
          EXPECT_LE(std::fabs(v[k].v - 0.5f), m.reach + 1e-4f) << k;
        }
        area += std::fabs((v[i + 1].u - v[i].u) * (v[i + 2].v - v[i].v) - (v[i + 2].u - v[i].u) * (v[i + 1].v - v[i].v)) / 2;
      }
      EXPECT_GE(area, m.least);
      EXPECT_LE(area, 4 * m.reach * m.reach + 1e-3f);
    }
    // Fully transparent 3 m below the box's bottom (1.5 m above the middle
    // of the ground), 128 at the bottom.
    const EffectVertex* blob = shadow.BlobVertices();
    for (uint32_t i = 0; i < shadow.blobMesh.vertexCount; ++i) {
      const float ground = blob[i].y - 0.005f;
      const float expected = 128.0f * (ground + 1.5f) / 3.0f;
      EXPECT_NEAR(float(blob[i].color >> 24), expected, 1.0f) << i;
    }
  }
}

TEST_F(CarShadowTest, MoreThan256TrianglesKeepTheFirst256) {
  MeshTrack fine(GroundGrid(1, 0.0625f));  // 2048 triangles, all in the shadow's picture
  shadow.Init(CarShadow::kProjected | CarShadow::kBlob, kTargetSize);
  shadow.Update();
  for (const SurfaceRecord* mesh : {&shadow.projectedMesh, &shadow.blobMesh}) {
    EXPECT_EQ(mesh->vertexCount, uint32_t(CarShadow::kMaxVertices));
    EXPECT_EQ(mesh->indexCount, uint32_t(CarShadow::kMaxVertices));
    EXPECT_EQ(mesh->primitiveCount, uint32_t(CarShadow::kMaxTriangles));
    EXPECT_EQ(mesh->indices[CarShadow::kMaxVertices - 1], CarShadow::kMaxVertices - 1);
  }
}

TEST_F(CarShadowTest, WithoutRenderTargetTexturesOnlyTheBlobIsBuilt) {
  const uint32_t caps = Device().GetDeviceInfo()->flags;
  Device().MutableInfo().flags = caps & ~kCapsRenderTargetTexture;
  shadow.Init(CarShadow::kProjected | CarShadow::kBlob, kTargetSize);
  Device().MutableInfo().flags = caps;
  EXPECT_EQ(shadow.Flags(), CarShadow::kBlob);
  EXPECT_EQ(shadow.Target(), nullptr);
  shadow.Update();
  EXPECT_EQ(shadow.projectedMesh.vertexCount, 0u);
  EXPECT_GT(shadow.blobMesh.vertexCount, 0u);

  // The blob alone still darkens the ground, blended rather than painted.
  LookDown(12.0f);
  DrawGround();
  RenderQueue queue(Device());
  shadow.Submit(camera, 0, queue);
  ASSERT_EQ(queue.Bucket(4).Count(), 1u);
  queue.DrawRaceView(ViewMaterials{});
  const uint32_t under = Grey(RgbAt({0, 0, 0}));
  EXPECT_LT(under, 0x80u);
  EXPECT_GT(under, 0x20u);
}

}  // namespace
}  // namespace vv::test
