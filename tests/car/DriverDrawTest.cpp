// The seated demo driver drawn through the skinned shader on the headless
// device, with his hands posed by the in-car clip.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CarTestSupport.h"
#include "DemoDriver.h"
#include "FatalTrap.h"
#include "RenderFixture.h"
#include "car/AnimationClip.h"
#include "car/Car.h"
#include "car/Participant.h"
#include "car/Ragdoll.h"
#include "car/SkinModel.h"
#include "core/PropertyDb.h"
#include "render/ModelData.h"
#include "render/RenderQueue.h"
#include "render/SceneNode.h"
#include "render/TextureCache.h"
#include "../support/TempDir.h"

namespace vv {
namespace {

class DriverDraw : public test::PerspectiveTest {
 protected:
  void SetUp() override {
    PerspectiveTest::SetUp();
    demo::DemoFiles files;
    std::string error;
    ASSERT_TRUE(demo::BuildDemoDriver(files, error)) << error;
    for (const auto& [name, bytes] : files) dir.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  void TearDown() override {
    // The race's end gives the driver textures back.
    textures->ReleaseBucket(2);
    PerspectiveTest::TearDown();
  }
  // The driver drawn alone on black; the back buffer.
  std::vector<uint32_t> Draw(MeshNode& node) {
    Device().Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
    View();
    RenderQueue queue(Device());
    node.Submit(camera, 0, queue);
    queue.DrawMenuScene(ViewMaterials{});
    return Pixels();
  }
  // The screen box of the arms' boxes under the skin matrices.
  void ArmBox(const Matrix4* bones, int box[4]) {
    for (int bone = 3; bone <= 6; ++bone) {
      for (int corner = 0; corner < 8; ++corner) {
        // The demo arm boxes span at most these model coordinates.
        const Vector3 p{corner & 1 ? -0.65f : 0.0f, corner & 2 ? 0.8f : 1.15f, corner & 4 ? -0.35f : 0.3f};
        const Vector3 w = bones[bone].TransformPoint(p);
        const auto [x, y] = PixelOf(w);
        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
      }
    }
  }

  test::TempDir dir;
  Acquired<TextureCache> textures;
};

TEST_F(DriverDraw, HandsAtFullLeftAndFullRightDifferWhereTheHandsAre) {
  Ragdoll driver;
  driver.LoadVisual((dir / "ragdoll/male.qgm").c_str(), (dir / "ragdoll").c_str(), "male_0.tga");
  driver.LoadClip((dir / "interior/male_hands_0.qsa").c_str());
  for (size_t i = 0; i < textures->Count(2); ++i) textures->LoadNext(2);
  MeshNode* node = driver.Node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->visualLink, &driver.visualLink);
  ASSERT_NE(driver.ShadowTexture(), nullptr);

  // Seen from behind and above, 2.5 m ahead of the camera.
  Matrix4 seat;
  seat.SetTranslation({0.3f, -1.0f, 2.0f});
  driver.inCar = true;
  driver.UpdateInCar(seat, -1.0f);
  EXPECT_EQ(node->bones.count, 11);
  EXPECT_EQ(node->bones.matrices, driver.BoneMatrices());
  EXPECT_EQ(driver.visualLink.centre, seat.Translation());
  Matrix4 left[11];
  std::copy(driver.BoneMatrices(), driver.BoneMatrices() + 11, left);
  const std::vector<uint32_t> a = Draw(*node);
  driver.UpdateInCar(seat, 1.0f);
  const std::vector<uint32_t> b = Draw(*node);

  int box[4] = {kWidth, kHeight, -1, -1};
  ArmBox(left, box);
  ArmBox(driver.BoneMatrices(), box);
  int drawn = 0, differing = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = size_t(y) * kWidth + x;
      drawn += (a[i] & 0xFFFFFF) != 0;
      if (a[i] == b[i]) continue;
      ++differing;
      outside += x < box[0] - 1 || x > box[2] + 1 || y < box[1] - 1 || y > box[3] + 1;
    }
  }
  EXPECT_GT(drawn, 50);
  EXPECT_GT(differing, 5);
  EXPECT_EQ(outside, 0) << "arms within " << box[0] << "," << box[1] << " - " << box[2] << "," << box[3];

  // Out of the car the seated pose is left alone.
  driver.inCar = false;
  driver.UpdateInCar(Matrix4::Identity(), -1.0f);
  EXPECT_EQ(driver.visualLink.centre, seat.Translation());
}

// The car hands its driver the track's lighting; the seated driver is then
// drawn, still skinned, in the light on the ground under the car.
TEST_F(DriverDraw, TheSeatedDriverIsDrawnInTheGroundLightUnderTheCar) {
  test::LoadDemoDatabase();
  test::FakeTrack track;
  currentTrackServices = &track;
  GroundLight shade;
  std::vector<Vector3> asked;
  track.light = [&](const Vector3& p) {
    asked.push_back(p);
    return shade;
  };
  Light sun;
  sun.direction = {0, -1, 0};
  Device().SetSunLight(sun, 0);
  const float black[4] = {0, 0, 0, 1}, flat[4] = {1.5f, 0, 0, 0};
  Device().SetAmbientSH(black, 1, flat, flat, flat, 0);
  Participant participant;
  {
    Car car(participant, CarServices{}, 0, nullptr);
    Ragdoll& driver = car.driver;
    driver.LoadVisual((dir / "ragdoll/male.qgm").c_str(), (dir / "ragdoll").c_str(), "male_0.tga");
    driver.LoadClip((dir / "interior/male_hands_0.qsa").c_str());
    for (size_t i = 0; i < textures->Count(2); ++i) textures->LoadNext(2);
    MeshNode& node = *driver.Node();
    const SurfaceRecord& surface = *node.lod.entries[0].level->surfaces[0];
    const uint32_t surfaceFlags = surface.flags;
    car.ApplyTrackLighting(track);
    EXPECT_EQ(asked.size(), 1u);

    Matrix4 seat;
    seat.SetTranslation({0.3f, -1.0f, 2.0f});
    driver.inCar = true;
    driver.UpdateInCar(seat, 0.0f);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.back(), seat.Translation());
    EXPECT_EQ(node.drawWord, 0xFFFF0001u);
    const std::vector<uint32_t> lit = Draw(node);
    shade = {60, 20};
    driver.UpdateInCar(seat, 0.0f);
    EXPECT_EQ(node.drawWord, 20u << 24 | 60u << 16 | 1u);
    EXPECT_EQ(driver.visualLink.ambient, 60);
    EXPECT_EQ(driver.visualLink.sun, 20);
    const std::vector<uint32_t> shaded = Draw(node);

    // The same skinned figure, darker: the bones still reach the shader
    // and the surface keeps its bucket.
    EXPECT_EQ(surface.flags, surfaceFlags);
    EXPECT_EQ(node.bones.matrices, driver.BoneMatrices());
    int drawnLit = 0, drawnShaded = 0, brighter = 0;
    long sumLit = 0, sumShaded = 0;
    auto grey = [](uint32_t c) { return int(c >> 16 & 255) + int(c >> 8 & 255) + int(c & 255); };
    for (size_t i = 0; i < lit.size(); ++i) {
      drawnLit += (lit[i] & 0xFFFFFF) != 0;
      drawnShaded += (shaded[i] & 0xFFFFFF) != 0;
      brighter += grey(shaded[i]) > grey(lit[i]);
      sumLit += grey(lit[i]);
      sumShaded += grey(shaded[i]);
    }
    EXPECT_GT(drawnLit, 50);
    EXPECT_GT(drawnShaded, drawnLit / 2);
    EXPECT_EQ(brighter, 0);
    EXPECT_LT(sumShaded * 2, sumLit);
  }
  currentTrackServices = nullptr;
  FreePropertyDb();
}

TEST_F(DriverDraw, SkinModelsAreSharedByNameAndMustHaveASkin) {
  const std::string path = dir / "ragdoll/male.qgm";
  std::string upper = path;
  upper.replace(upper.size() - 8, 8, "MALE.QGM");
  const size_t before = SkinModel::Count();
  SkinModel* a = SkinModel::Get(path.c_str(), (dir / "ragdoll").c_str());
  SkinModel* b = SkinModel::Get(upper.c_str(), (dir / "ragdoll").c_str());
  EXPECT_EQ(a, b);
  ASSERT_NE(a->skinLevel, nullptr);
  EXPECT_EQ(a->skinLevel->radius, 2.0f);
  EXPECT_EQ(a->materials.size(), 1u);
  EXPECT_EQ(a->materials[0]->kind, 34);  // the skinned shader
  // Each instance has a material of its own pointing at the driver's
  // texture.
  auto one = a->CreateInstance((dir / "ragdoll").c_str(), "male_0.tga");
  auto two = a->CreateInstance((dir / "ragdoll").c_str(), "male_0.tga");
  EXPECT_NE(one->surface.material, two->surface.material);
  EXPECT_EQ(one->surface.material, &one->material);
  EXPECT_EQ(one->material.textures[0], two->material.textures[0]);
  EXPECT_NE(one->material.textures[0], nullptr);
  EXPECT_EQ(one->node.lod.entries[0].level, &one->level);
  EXPECT_EQ(one->level.surfaces[0], &one->surface);
  SkinModel::Release(a);
  EXPECT_EQ(SkinModel::Count(), before + 1);
  SkinModel::Release(b);
  EXPECT_EQ(SkinModel::Count(), before);

  // A model whose first object has no mesh has no skin.
  ModelBuilder builder(true);
  builder.AddMaterial("m", 34, 0xFFFFFFFF);
  builder.BeginObject("empty", Matrix4::Identity());
  const std::vector<uint8_t> bytes = WriteModel(builder.Finish());
  const std::string empty = dir.Write("empty.qgm", std::string(bytes.begin(), bytes.end()));
  EXPECT_FATAL(SkinModel::Get(empty.c_str(), dir.Path().c_str()), "SkinModelCache: NO SKIN MODEL FOUND!");
  EXPECT_EQ(SkinModel::Count(), before);
}

TEST_F(DriverDraw, ACarInTheWorldKeepsItsSeatedDriverInTheSceneOnce) {
  test::LoadDemoDatabase();
  test::FakeTrack track;
  currentTrackServices = &track;
  Participant participant;
  {
    Car car(participant, CarServices{}, 0, nullptr);
    car.driver.LoadVisual((dir / "ragdoll/male.qgm").c_str(), (dir / "ragdoll").c_str(), "male_0.tga");
    car.driver.Build((dir / "male.ini").c_str());
    car.SetInWorld(true);
    EXPECT_EQ(track.filed, 2);  // the car's root and the seated driver
    EXPECT_TRUE(car.driver.inCar);
    car.SetInWorld(false);
    EXPECT_EQ(track.filed, 0);
    EXPECT_FALSE(car.driver.inCar);
    // A driver thrown while the car was out is back in his seat when it
    // enters.
    car.driver.SetInWorld(true);
    EXPECT_EQ(track.filed, 1);
    EXPECT_EQ(track.world.activeBodies.Count(), 11u);
    car.SetInWorld(true);
    EXPECT_EQ(track.filed, 2);
    EXPECT_FALSE(car.driver.InWorld());
    EXPECT_TRUE(car.driver.inCar);
    EXPECT_EQ(track.world.activeBodies.Count(), 1u);
  }
  EXPECT_EQ(track.filed, 0);
  currentTrackServices = nullptr;
  FreePropertyDb();
}

}  // namespace
}  // namespace vv
