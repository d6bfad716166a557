#include "world/LightSprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "RenderFixture.h"
#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/SceneNode.h"
#include "world/DynamicObject.h"

namespace vv {
namespace {

LightSpriteType Glow(const char* prefix) {
  LightSpriteType t;
  t.prefix = prefix;
  t.size[0] = t.size[1] = 0.5f;
  t.animSpeedShift = 4;  // steps of 16 ms
  t.animWave[0] = 0.2f;
  t.animWave[1] = 0.4f;
  t.animWave[2] = 0.6f;
  t.animWave[3] = 0.8f;
  return t;
}

const CameraNode& Camera() {
  static CameraNode camera;
  camera.world = Matrix4::Identity();  // at the origin looking along +z
  camera.nearZ = 1;
  camera.farZ = 1000;
  return camera;
}

LightSprite Sprite(const LightSpriteType& type, Vector3 at, uint32_t phase = 0) {
  LightSprite s;
  s.type = &type;
  s.phase = phase;
  Matrix4 m;
  m.SetTranslation(at);
  s.SetPlacement(m);
  return s;
}

// The grey level of the quad, 0 when it is not drawn.
uint32_t Level(LightSprite& sprite, uint32_t timeMs, size_t index = 0) {
  LightSpriteVertex v[4];
  return sprite.BuildQuad(Camera(), timeMs, index, v) ? v[0].color & 0xFF : 0;
}

// The types are the program's: later tests see none.
class LightSpriteTypes : public ::testing::Test {
 protected:
  void TearDown() override { LightSprite::SetTypes({}); }
};

TEST_F(LightSpriteTypes, TypesBeyondSixtyFourAreNamedAndTheSpeedShiftIsLimited) {
  std::vector<LightSpriteType> types(66, Glow("lamp"));
  types[64].prefix = "extra_a";
  types[65].prefix = "extra_b";
  types[0].animSpeedShift = 40;
  types[1].animSpeedShift = -3;
  testing::internal::CaptureStderr();
  LightSprite::SetTypes(types);
  const std::string warning = testing::internal::GetCapturedStderr();
  ASSERT_EQ(LightSprite::Types().size(), 64u);
  EXPECT_NE(warning.find("extra_a, extra_b"), std::string::npos) << warning;
  EXPECT_EQ(LightSprite::Types()[0].animSpeedShift, 31);
  EXPECT_EQ(LightSprite::Types()[1].animSpeedShift, 0);
  // A sprite of the longest step still animates without undefined shifts.
  LightSprite s = Sprite(LightSprite::Types()[0], {0, 0, 10});
  EXPECT_EQ(Level(s, 0xFFFFFFFFu), 153u);
}

TEST_F(LightSpriteTypes, MatchedNodesBecomeSpritesFollowingTheirObjectOrFixed) {
  LightSprite::SetTypes({Glow("lamp_"), Glow("lamp_po")});
  std::vector<std::unique_ptr<SceneNode>> owned;
  std::vector<SceneNode*> nodes;
  for (const char* name : {"lamp_gantry#2", "pole", "Lamp_x", "lamp_post#12"}) {
    owned.push_back(std::make_unique<SceneNode>());
    owned.back()->name = name;
    owned.back()->world.SetTranslation({0, 5, 20});
    nodes.push_back(owned.back().get());
  }
  // "lamp_post#12" matches both types; the prefix test is case-sensitive.
  EXPECT_EQ(LightSprite::MatchNodes(nodes), 3);
  EXPECT_EQ(owned[0]->type, LightSprite::kNodeMatched);
  EXPECT_EQ(owned[2]->type, kNodePlain);

  DynamicObject object;
  object.body.transform.SetTranslation({0, 0, 20});
  std::vector<std::unique_ptr<LightSprite>> list;
  EXPECT_EQ(LightSprite::AttachToObject("gant", object, list), nullptr);  // the whole rest must match
  LightSprite* attached = LightSprite::AttachToObject("gantry", object, list);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(object.sprites, attached);
  EXPECT_EQ(attached->phase, 2u);
  EXPECT_EQ(attached->local.Translation().y, 5.0f);
  EXPECT_EQ(attached->local.Translation().z, 0.0f);
  EXPECT_EQ(owned[0]->name, "$lamp_gantry#2");
  EXPECT_EQ(owned[0]->type, LightSprite::kNodeTaken);
  // The rest are fixed, one of each type at a node matching two.
  LightSprite::CreateAtNodes(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]->object, nullptr);
  EXPECT_EQ(list[1]->phase, 12u);
  EXPECT_NE(list[1]->type, list[2]->type);
  EXPECT_EQ(owned[3]->name, "$lamp_post#12");
  // Taken nodes make no more sprites.
  LightSprite::CreateAtNodes(list);
  EXPECT_EQ(list.size(), 3u);
  // The sprite follows its object when it moves.
  object.body.transform.SetTranslation({3, 0, 20});
  LightSpriteVertex v[4];
  ASSERT_TRUE(attached->BuildQuad(Camera(), 0, 0, v));
  EXPECT_FLOAT_EQ(attached->world.Translation().x, 3.0f);
  list.clear();
}

TEST(LightSprite, NumberedSpritesBlinkOneStepApartAndListPlacesStandInForNumbers) {
  const LightSpriteType type = Glow("lamp");
  LightSprite first = Sprite(type, {0, 0, 10}, 1), second = Sprite(type, {1, 0, 10}, 2);
  LightSprite plain = Sprite(type, {2, 0, 10});
  for (uint32_t t : {0u, 20u, 37u, 50u, 100u}) {
    EXPECT_EQ(Level(second, t + 16), Level(first, t)) << t;
    EXPECT_EQ(Level(plain, t, 1), Level(first, t)) << t;  // no number: its place in the list
  }
  EXPECT_NE(Level(first, 0), Level(second, 0));
}

TEST(LightSprite, SixStepsFadeThroughThreeAndHoldTheFourthValue) {
  LightSpriteType type = Glow("lamp");
  type.animPhaseLength = 6;
  LightSprite s = Sprite(type, {0, 0, 10});
  struct Case {
    uint32_t t;
    uint32_t level;
  } cases[] = {
      {0, 51},        // step 0: 0.2
      {4, 64},        // a quarter into step 0: 0.25
      {16, 102},      // step 1: 0.4
      {36, 166},      // a quarter into step 2: 0.65
      {48, 204},      // steps 3-5 hold 0.8
      {60, 204}, {90, 204},
      {96, 51},       // step 6 is step 0 again
  };
  for (const Case& c : cases) EXPECT_EQ(Level(s, c.t), c.level) << c.t;
}

TEST(LightSprite, OrientedSpritesFadeWithTheAngleAndAreNotSeenFromBehind) {
  LightSpriteType type = Glow("lamp");
  type.oriented = true;
  type.animSpeedShift = 31;
  type.animWave[0] = type.animWave[1] = 1;
  type.alpha[0] = 0.2f;
  type.alpha[1] = 1.0f;
  LightSprite s = Sprite(type, {0, 0, 10});
  EXPECT_EQ(Level(s, 0), 255u);  // its z axis along the view: head-on
  Matrix4 turned;
  turned.SetRow(0, {0.5f, 0, -0.8660254f});
  turned.SetRow(2, {0.8660254f, 0, 0.5f});  // 60 degrees off
  turned.SetTranslation({0, 0, 10});
  s.SetPlacement(turned);
  EXPECT_EQ(Level(s, 0), uint32_t(std::lround(255 * (0.2 + 0.8 * std::sqrt(0.5)))));
  Matrix4 behind;
  behind.SetRow(0, {-1, 0, 0});
  behind.SetRow(2, {0, 0, -1});
  behind.SetTranslation({0, 0, 10});
  s.SetPlacement(behind);
  EXPECT_EQ(Level(s, 0), 0u);
  // Beyond the far distance or behind the near plane: not drawn either.
  s.SetPlacement(Matrix4::Identity());
  EXPECT_EQ(Level(s, 0), 0u);
}

TEST(LightSprite, ACloseCameraFacingSpriteStopsAtTheNearPlaneAndShrinks) {
  LightSpriteType type = Glow("lamp");
  type.size[0] = type.size[1] = 4;
  LightSprite s = Sprite(type, {0, 0, 3});
  LightSpriteVertex v[4];
  ASSERT_TRUE(s.BuildQuad(Camera(), 0, 0, v));
  EXPECT_FLOAT_EQ(v[0].z, 1.01f);
  // Half of 4 x (0.5 x 1.01 / 4).
  EXPECT_NEAR(std::fabs(v[0].x), 0.2525f, 1e-5f);
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[1].u, 1.0f);
}

class LightSpriteDraw : public test::PerspectiveTest {};

TEST_F(LightSpriteDraw, MoreThan256SpritesComeInSeveralBatches) {
  const LightSpriteType type = Glow("lamp");
  std::vector<std::unique_ptr<LightSprite>> sprites;
  for (int i = 0; i < 300; ++i)
    sprites.push_back(std::make_unique<LightSprite>(Sprite(type, {float(i % 20) - 10, float(i / 20) - 7, 40}, 1)));
  camera.world = Matrix4::Identity();
  View();
  VertexBuffer* vb = Device().GetDynamicVertexBuffer(0x142, 24);
  ASSERT_NE(vb, nullptr);
  vb->lastLockSize = 0;
  LightSprite::RenderAll(sprites, Device(), camera, 0);
  EXPECT_EQ(vb->lastLockSize, 44u * 4 * 24);  // the rest after one full batch
  // None in view: nothing is locked.
  vb->lastLockSize = 0;
  camera.world.SetRow(0, {-1, 0, 0});
  camera.world.SetRow(2, {0, 0, -1});
  View();
  LightSprite::RenderAll(sprites, Device(), camera, 0);
  EXPECT_EQ(vb->lastLockSize, 0u);
}

}  // namespace
}  // namespace vv
