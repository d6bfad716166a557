// The track's ambient emitters: their types from "Data.Effect.Emitter",
// the dummies they take, and one firing of an effect.

#include <gtest/gtest.h>

#include <set>

#include "ParticleTestSupport.h"
#include "world/AmbientEmitter.h"

namespace vv {
namespace {

// Checks how emitter types are loaded from the property database and matched to dummy names, where
// their shapes spawn, and how Update turns one effect into billboards in view 0. The loaded types
// are static and shared by the whole program, so they are cleared before and after each test.
// Tests of loading read those shared types, while tests of firing pass the fixture's own `type`,
// changing single fields first. The base SetUp has to run first, because the view is set on its
// `system`.
class AmbientEmitterTest : public test::ParticleSystemFixture {
 protected:
  void SetUp() override {
    ParticleSystemFixture::SetUp();
    AmbientEmitter::ClearTypes();
    test::SeeFrom(*system, 0, {0, 0, -20});
    type.Area = {1, 5, 0};
    type.Shape = AmbientEmitterType::kRectangle;
    AmbientEffectSettings& f = type.fx[0];
    f.Enable = 1;
    f.Count = 1;
    // At 1 each Update fires, so tests can count billboards exactly.
    f.Propability = 1;
    f.Size = {0.5f, 0.5f};
    f.Lifetime = {1, 1};
    f.MappingWidth = 2;
    f.MappingHeight = 1;
    f.MappingColumns = 4;
    f.MappingRows = 1;
  }
  void TearDown() override { AmbientEmitter::ClearTypes(); }

  AmbientEmitterType type;
};

TEST_F(AmbientEmitterTest, TheDemoTypesLoadOnceAndTakeTheDummiesByPrefix) {
  ASSERT_EQ(AmbientEmitter::LoadTypes(), 3);
  EXPECT_STREQ(AmbientEmitter::Type(0).Prefix, "smokestack");
  EXPECT_EQ(AmbientEmitter::Type(1).Shape, AmbientEmitterType::kSphere);
  // The smoke stack has no Fx2: only its first effect runs.
  EXPECT_EQ(AmbientEmitter::Type(0).fx[1].Enable, 0);
  EXPECT_EQ(AmbientEmitter::Type(1).fx[1].Enable, 1);
  // A second load gives 3 again, not 6: the types are not added twice.
  EXPECT_EQ(AmbientEmitter::LoadTypes(), 3);
  auto stack = AmbientEmitter::FindType("smokestack_loop1");
  ASSERT_TRUE(stack);
  // Comparing addresses shows that the result points at the stored type, not at a copy.
  EXPECT_EQ(stack->type, &AmbientEmitter::Type(0));
  EXPECT_EQ(stack->word, 0);
  // The whole prefix must open the dummy's name; "smoke" is only a part of "smokestack".
  EXPECT_FALSE(AmbientEmitter::FindType("smoke"));
  EXPECT_FALSE(AmbientEmitter::FindType("wiredummy_pole01"));
}

TEST_F(AmbientEmitterTest, ARectangleSpawnsFlatInTheEmittersOwnPlane) {
  for (int i = 0; i < 200; ++i) {
    // Area {1, 5, 0} gives half-widths: x stays within 1 either way and z, taken from the second
    // value, within 5.
    const Vector3 p = AmbientEmitter::SpawnOffset(type.Shape, type.Area);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_LE(std::fabs(p.x), 1.0f);
    EXPECT_LE(std::fabs(p.z), 5.0f);
  }
  // A ring between radii 2 and 3; a shape outside 0 to 3 at the origin.
  for (int i = 0; i < 100; ++i) {
    const Vector3 r = AmbientEmitter::SpawnOffset(AmbientEmitterType::kRing, {2, 3, 0});
    EXPECT_EQ(r.y, 0.0f);
    // The small margin allows for float rounding in the length.
    EXPECT_GE(r.Length(), 2.0f - 1e-4f);
    EXPECT_LE(r.Length(), 3.0f + 1e-4f);
    const Vector3 s = AmbientEmitter::SpawnOffset(AmbientEmitterType::kSphere, {2, 3, 0});
    EXPECT_GE(s.Length(), 2.0f - 1e-4f);
    EXPECT_LE(s.Length(), 3.0f + 1e-4f);
  }
  EXPECT_EQ(AmbientEmitter::SpawnOffset(7, {1, 1, 1}), Vector3{});
}

TEST_F(AmbientEmitterTest, PropabilityOneFiresEveryStepAndZeroAlmostNever) {
  Matrix4 at;
  for (int i = 0; i < 50; ++i) AmbientEmitter::Update(*system, type, at, type.fx[0]);
  EXPECT_EQ(system->View(0).billboardCount, 50u);
  type.fx[0].Propability = 0;
  for (int i = 0; i < 50; ++i) AmbientEmitter::Update(*system, type, at, type.fx[0]);
  // No time passes between the calls, so nothing ages out and an unchanged 50 means that the
  // second fifty steps added nothing.
  EXPECT_EQ(system->View(0).billboardCount, 50u);
}

TEST_F(AmbientEmitterTest, TheCellColumnsStepByTheWidthAndCountsBelowOneAreOne) {
  Matrix4 at;
  std::set<int> lefts;
  for (int i = 0; i < 100; ++i) AmbientEmitter::Update(*system, type, at, type.fx[0]);
  const ParticleView& v = system->View(0);
  for (uint32_t i = 0; i < v.billboardCount; ++i) {
    lefts.insert(v.front[i].cell[0]);
    EXPECT_EQ(v.front[i].cell[2], v.front[i].cell[0] + 2);
  }
  // Four columns, each 2 wide, start at 0, 2, 4 and 6. A step of one cell would show odd numbers
  // here.
  EXPECT_EQ(lefts, (std::set<int>{0, 2, 4, 6}));
  type.fx[0].MappingColumns = 0;
  type.fx[0].MappingRows = -3;
  type.fx[0].MappingU0 = 5;
  AmbientEmitter::Update(*system, type, at, type.fx[0]);
  // With the column count taken as 1 the only column is the first, so the left edge is MappingU0
  // itself, 5.
  EXPECT_EQ(v.front[v.billboardCount - 1].cell[0], 5);
  EXPECT_EQ(v.front[v.billboardCount - 1].cell[1], 0);
}

TEST(AmbientEmitterTypes, TheFirstEightLoadAndTheRestAreLeftOut) {
  AmbientEmitter::ClearTypes();
  DbTable root = test::DemoDatabaseSource();
  DbTable* emitters = test::FindDbTable(root, "Data.Effect.Emitter");
  ASSERT_NE(emitters, nullptr);
  // This has to be a copy: push_back may move the children, and a reference to the first would
  // then dangle.
  const DbTable first = emitters->children[0];
  // Seven more make ten with the three of the demo. Places 3 to 7 go to Extra0 to Extra4, so type
  // 7 has the first one's prefix, and Extra5 and Extra6 are left out.
  for (int i = 0; i < 7; ++i) {
    emitters->children.push_back(first);
    emitters->children.back().name = "Extra" + std::to_string(i);
  }
  test::LoadDbTree(root);
  EXPECT_EQ(AmbientEmitter::LoadTypes(), AmbientEmitter::kMaxTypes);
  EXPECT_STREQ(AmbientEmitter::Type(7).Prefix, "smokestack");
  // No fixture runs for this test, so it frees the database and clears the types itself.
  FreePropertyDb();
  AmbientEmitter::ClearTypes();
}

}  // namespace
}  // namespace vv
