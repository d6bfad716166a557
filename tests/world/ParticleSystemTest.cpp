#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "FatalTrap.h"
#include "ParticleTestSupport.h"
#include "core/PropertyDb.h"
#include "world/EffectSettings.h"
#include "world/ParticleEmitterFrame.h"
#include "world/ParticleSystem.h"

namespace vv {
namespace {


const uint8_t kView0[4] = {1, 0, 0, 0};

class ParticleSystemTest : public test::ParticleSystemFixture {
 protected:
  void SetUp() override {
    ParticleSystemFixture::SetUp();
    test::SetForwardCamera(camera);
  }

  // A billboard at rest in front of the camera, as an emitter would leave it
  // right after a tick.
  static ParticleRecord Billboard(const Vector3& position, float size) {
    ParticleRecord r;
    r.position = position;
    r.size = size;
    r.ageRate = 0.1f;
    r.color = 0xFFFFFFFFu;
    return r;
  }

  CameraNode camera;
};

TEST_F(ParticleSystemTest, TicksEvery40MsAtMostOncePerUpdate) {
  ParticleRecord r;
  r.velocity = {1, 0, 0};
  system->Emit(r, kView0);
  const ParticleRecord& stored = system->View(0).front[0];
  for (int i = 0; i < 3; ++i) system->Update(10);
  EXPECT_EQ(system->TickCounter(), 0u);
  EXPECT_FLOAT_EQ(system->TimeToTick(), 0.01f);
  EXPECT_FLOAT_EQ(system->TickFraction(), 0.25f);
  EXPECT_EQ(stored.position.x, 0);
  system->Update(10);
  EXPECT_EQ(system->TickCounter(), 1u);
  EXPECT_EQ(stored.position.x, 1);
  EXPECT_FLOAT_EQ(system->TickFraction(), 1.0f);

  system->Update(50);   // one tick, 10 ms left over
  EXPECT_EQ(system->TickCounter(), 2u);
  EXPECT_EQ(system->Accumulator(), 10);
  EXPECT_EQ(stored.position.x, 2);
  EXPECT_FLOAT_EQ(system->TimeToTick(), 0.03f);
  EXPECT_FLOAT_EQ(system->TickFraction(), 0.75f);

  system->Reset();
  EXPECT_EQ(system->TickCounter(), 0u);
  EXPECT_EQ(system->Accumulator(), 0);
  EXPECT_EQ(system->View(0).billboardCount, 0u);
}

TEST_F(ParticleSystemTest, ViewsSplitThePoolAndEachGetsItsOwnCopy) {
  EXPECT_EQ(system->SetViewportCount(2), 256u);
  for (int v = 0; v < 2; ++v) {
    EXPECT_EQ(system->View(v).billboardCapacity, 4096u);
    EXPECT_EQ(system->View(v).streakCapacity, 256u);
    EXPECT_EQ(system->View(v).shardCapacity, 256u);
  }
  // The lists of both views lie in the pool without overlapping.
  EXPECT_EQ(system->View(1).front, system->View(0).back + 4096);

  const uint8_t onlyView1[2] = {0, 1}, both[2] = {1, 1};
  ParticleRecord r;
  system->Emit(r, onlyView1);
  EXPECT_EQ(system->View(0).billboardCount, 0u);
  EXPECT_EQ(system->View(1).billboardCount, 1u);
  while (system->View(1).billboardCount < 4096) system->Emit(r, onlyView1);
  system->Emit(r, both);   // view 1 is full: only view 0 gets it
  EXPECT_EQ(system->View(0).billboardCount, 1u);
  EXPECT_EQ(system->View(1).billboardCount, 4096u);
  for (int i = 0; i < 300; ++i) system->EmitStreak(r, both), system->EmitShard(r, both);
  EXPECT_EQ(system->View(0).streakCount, 256u);
  EXPECT_EQ(system->View(1).shardCount, 256u);

  // A view count out of 1..4 is taken as the nearest.
  EXPECT_EQ(system->SetViewportCount(0), 512u);
  EXPECT_EQ(system->ViewCount(), 1u);
  EXPECT_EQ(system->SetViewportCount(9), 128u);
  EXPECT_EQ(system->ViewCount(), 4u);
  EXPECT_EQ(system->View(3).billboardCapacity, 2048u);
}

TEST_F(ParticleSystemTest, StreaksAndShardsAreStampedWithTheTick) {
  for (int i = 0; i < 5; ++i) system->Update(40);
  ParticleRecord r;
  r.grow = 777;
  system->EmitStreak(r, kView0);
  system->EmitShard(r, kView0);
  system->Emit(r, kView0);
  EXPECT_EQ(system->View(0).streaks[0].grow, 5);
  EXPECT_EQ(system->View(0).shards[0].grow, 5);
  EXPECT_EQ(system->View(0).front[0].grow, 777);   // a billboard keeps its growth
}

struct Counter {
  int calls = 0;
  int stopAt = -1;   // the call that returns 0
};

uint8_t CountCalls(TimedEffect* slot) {
  auto* c = static_cast<Counter*>(slot->user);
  return ++c->calls != c->stopAt;
}

TEST_F(ParticleSystemTest, SixtyFourTimedEffectsRunOnTheTick) {
  system->Update(30);
  std::vector<Counter> counters(64);
  counters[5].stopAt = 1;
  for (int i = 0; i < 64; ++i) {
    TimedEffect* e = system->AddTimedEffect(&CountCalls, &counters[i]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->elapsedMs, 10);   // the time to the coming tick
  }
  Counter extra;
  EXPECT_EQ(system->AddTimedEffect(&CountCalls, &extra), nullptr);

  system->Update(5);   // no tick yet
  EXPECT_EQ(counters[0].calls, 0);
  system->Update(5);
  EXPECT_EQ(counters[0].calls, 1);
  EXPECT_EQ(system->TimedEffectSlot(0).elapsedMs, 50);
  // The effect that returned 0 gave its slot back: the next one takes it.
  EXPECT_FALSE(system->TimedEffectSlot(5).inUse);
  TimedEffect* e = system->AddTimedEffect(&CountCalls, &extra);
  EXPECT_EQ(e, &system->TimedEffectSlot(5));
  EXPECT_EQ(e->elapsedMs, 40);
  system->Reset();
  for (int i = 0; i < 64; ++i) EXPECT_FALSE(system->TimedEffectSlot(i).inUse);
}

TEST_F(ParticleSystemTest, AmbientColorIsPackedRounded) {
  system->SetAmbientColor(1, 0.2f, 0, 1);
  EXPECT_EQ(system->Tint(), 0xFFFF3300u);
  EXPECT_FLOAT_EQ(system->TintColor()[1], 0.2f);
  system->SetAmbientColor(-1, 2, 0.5f, 0);
  EXPECT_EQ(system->Tint(), 0x0000FF80u);
}

TEST(ParticleStepTest, OneTickMovesAgesTurnsAndGrows) {
  struct Case {
    uint8_t retention;
    Vector3 velocity;
    Vector3 expected;
  };
  const Case cases[] = {
      {255, {2, 0, 0}, {2, -1, 0}},   // kept, plus the acceleration
      {0, {2, 0, 0}, {0, -1, 0}},     // replaced by the acceleration
      {51, {5, 0, 0}, {1, -1, 0}},
  };
  for (const Case& c : cases) {
    ParticleRecord r;
    r.retention = c.retention;
    r.velocity = c.velocity;
    r.acceleration = {0, -1, 0};
    r.position = {10, 10, 10};
    r.ageRate = 2.5f;
    r.angle = 65530;
    r.angleSpeed = 10;
    r.grow = 2048;
    r.size = 1;
    ParticleSystem::StepParticles(&r, 1);
    EXPECT_FLOAT_EQ(r.velocity.x, c.expected.x) << int(c.retention);
    EXPECT_FLOAT_EQ(r.velocity.y, c.expected.y);
    EXPECT_FLOAT_EQ(r.position.x, 10 + c.expected.x);
    EXPECT_FLOAT_EQ(r.age, 0.1f);
    EXPECT_EQ(r.angle, 4);
    EXPECT_FLOAT_EQ(r.size, 1.5f);
  }
}

// --- The cull pass and the expiry of streaks and shards ----------------------------

TEST_F(ParticleSystemTest, CullDeletesWhatIsTooFarOrDeadAndKeepsWhatIsBehindTheNearPlane) {
  system->Emit(Billboard({0, 0, 150}, 1), kView0);   // beyond the far distance
  system->Emit(Billboard({0, 0, 50}, 1), kView0);
  ParticleRecord dead = Billboard({0, 0, 20}, 1);
  dead.age = 1.5f;
  system->Emit(dead, kView0);
  system->Emit(Billboard({0, 0, 0.5f}, 1), kView0);  // behind the near plane
  system->Emit(Billboard({0, 0, 90}, 0.001f), kView0);   // too small on screen
  system->Emit(Billboard({30, 0, 10}, 1), kView0);       // beside the view
  system->Drawing().SetupView(nullptr, camera, 1, 640);
  const ParticleSystem::CullResult cull = system->CullAndSort(0);
  EXPECT_EQ(system->View(0).billboardCount, 3u);
  EXPECT_EQ(cull.skipped, 2u);
  EXPECT_EQ(cull.drawn, 1u);
  // Alive but not drawn, ahead of the sorted ones.
  EXPECT_FLOAT_EQ(system->View(0).back[0].position.z, 0.5f);
  EXPECT_FLOAT_EQ(system->View(0).back[1].position.x, 30);
  EXPECT_FLOAT_EQ(system->View(0).back[2].position.z, 50);
}

TEST_F(ParticleSystemTest, TheCullPassExaminesAtMost8191Billboards) {
  for (uint32_t i = 0; i < ParticleSystem::kBillboardBuffer; ++i) system->Emit(Billboard({0, 0, 50}, 1), kView0);
  ASSERT_EQ(system->View(0).billboardCount, 8192u);
  system->Drawing().SetupView(nullptr, camera, 1, 640);
  system->CullAndSort(0);
  EXPECT_EQ(system->View(0).billboardCount, 8191u);
}

TEST_F(ParticleSystemTest, RenderSwapsTheListsAndRemembersTheCamera) {
  camera.world.SetTranslation({1, 2, 3});
  system->Emit(Billboard({1, 2, 30}, 1), kView0);
  system->Render(0, camera, 1);
  const ParticleView& v = system->View(0);
  EXPECT_EQ(v.billboardCount, 1u);
  EXPECT_FLOAT_EQ(v.front[0].position.z, 30);
  EXPECT_EQ(v.cameraPosition, (Vector3{1, 2, 3}));
  EXPECT_FLOAT_EQ(v.farSquared, 10000);
  EXPECT_FLOAT_EQ(v.screenSizeFactor, 640 * 0.5f * 2 / 3);
  // Emitters now see the view: a point 10 ahead with size term 0.1 is on
  // screen, one 10 behind the far distance is not.
  EXPECT_TRUE(VisibleViews(*system, {1, 2, 13}, 0.1f).Any());
  EXPECT_FALSE(VisibleViews(*system, {1, 2, 113}, 100).Any());
  EXPECT_FALSE(VisibleViews(*system, {1, 2, 90}, 0.1f).Any());
}

TEST_F(ParticleSystemTest, FillBudgetSkipsTheNearestButKeepsThemAlive) {
  ASSERT_EQ(system->FillLimit(), 500);
  // Ten far billboards use little of the budget; twenty close ones half a
  // screen each, so only the first ten of them fit.
  for (int i = 0; i < 10; ++i) system->Emit(Billboard({0, 0, 20.0f + float(i)}, 1), kView0);
  for (int i = 0; i < 20; ++i) system->Emit(Billboard({0, 0, 2.0f + 0.01f * float(i)}, 4), kView0);
  for (int frame = 0; frame < 2; ++frame) {
    system->Drawing().SetupView(nullptr, camera, 1, 640);
    const ParticleSystem::CullResult cull = system->CullAndSort(0);
    const ParticleView& v = system->View(0);
    EXPECT_EQ(v.billboardCount, 30u);
    EXPECT_EQ(cull.skipped, 0u);
    EXPECT_EQ(cull.drawn, 19u);
    // Farthest first: the drawn ones are the far ten and the farther close
    // ones; the nearest wait in the list.
    for (uint32_t k = 1; k < 30; ++k) EXPECT_LE(v.back[k].position.z, v.back[k - 1].position.z);
    EXPECT_FLOAT_EQ(v.back[29].position.z, 2.0f);
    std::swap(system->MutableView(0).front, system->MutableView(0).back);   // as Render does
  }
}

// The budget is the frame's: a split screen's view, half or a quarter of
// the screen, gets that part of it. The same ten far and twenty close
// billboards in view 0: of the close ones (half a view each) nine fit one
// view, four a half and two a quarter.
TEST_F(ParticleSystemTest, ASplitScreensViewTakesItsPartOfTheFillBudget) {
  const struct {
    uint32_t views, drawn;
  } cases[] = {{1, 19}, {2, 14}, {3, 12}, {4, 12}};
  for (const auto& c : cases) {
    system->SetViewportCount(c.views);
    for (int i = 0; i < 10; ++i) system->Emit(Billboard({0, 0, 20.0f + float(i)}, 1), kView0);
    for (int i = 0; i < 20; ++i) system->Emit(Billboard({0, 0, 2.0f + 0.01f * float(i)}, 4), kView0);
    system->Drawing().SetupView(nullptr, camera, 1, 640);
    const ParticleSystem::CullResult cull = system->CullAndSort(0);
    EXPECT_EQ(cull.drawn, c.drawn) << c.views << " views";
    EXPECT_EQ(system->View(0).billboardCount, 30u) << c.views << " views";
  }
}

TEST_F(ParticleSystemTest, StreaksAndShardsExpireWhenDrawn) {
  struct Case {
    const char* what;
    bool shard;
    Vector3 launch, velocity;
    float ageRate;
    int ticks;
    bool kept;
  };
  const Case cases[] = {
      {"streak 49.9 away", false, {0, 0, 49.9f}, {}, 1, 0, true},
      {"streak 50 away", false, {0, 0, 50}, {}, 1, 0, false},
      {"streak past its life", false, {0, 0, 10}, {}, 10, 3, false},
      {"shard 49.9 away", true, {0, 1, 49.9f}, {}, 1, 0, true},
      {"shard 50 away", true, {30, 0, 40}, {}, 1, 0, false},
      {"shard above the ground", true, {0, 0.1f, 10}, {0, -1, 0}, 1, 1, true},
      {"shard below the ground", true, {0, 0.1f, 10}, {0, -10, 0}, 1, 1, false},
  };
  for (const Case& c : cases) {
    system->Reset();
    system->MutableView(0).streakCount = system->MutableView(0).shardCount = 0;
    ParticleRecord r;
    r.position = c.launch;
    r.velocity = c.velocity;
    r.ageRate = c.ageRate;
    r.age = c.ageRate * system->TimeToTick();   // launched now
    r.size = 0.05f;
    c.shard ? system->EmitShard(r, kView0) : system->EmitStreak(r, kView0);
    for (int i = 0; i < c.ticks; ++i) system->Update(40);
    system->Render(0, camera, 1);
    const ParticleView& v = system->View(0);
    EXPECT_EQ((c.shard ? v.shardCount : v.streakCount) == 1, c.kept) << c.what;
  }
}

TEST_F(ParticleSystemTest, AnExpiredStreakMakesRoomForTheLast) {
  for (float z : {10.0f, 60.0f, 20.0f}) {
    ParticleRecord r;
    r.position = {0, 0, z};
    r.ageRate = 1;
    r.age = 0.04f;
    system->EmitStreak(r, kView0);
  }
  system->Render(0, camera, 1);
  const ParticleView& v = system->View(0);
  ASSERT_EQ(v.streakCount, 2u);
  EXPECT_EQ(v.streaks[0].position.z, 10);
  EXPECT_EQ(v.streaks[1].position.z, 20);
}

// --- The emitters' conventions -------------------------------------------------

TEST_F(ParticleSystemTest, AFilledBillboardIsDrawnWhereAndAsLargeAsItWasEmitted) {
  system->Update(25);   // between ticks
  BillboardMotion m;
  m.position = {1, 2, 20};
  m.velocity = {5, 0, -2};
  m.size = 0.5f;
  m.growPerSecond = 1;
  m.life = 2;
  m.angleSpeed = 100;
  ParticleRecord r;
  FillBillboard(*system, m, r);
  EXPECT_EQ(r.angleSpeed, 4);
  // The start angle is not advanced, so a turning billboard is drawn turned
  // back by its turn to the coming tick: this one turns not at all.
  m.angleSpeed = 0;
  FillBillboard(*system, m, r);
  EXPECT_FLOAT_EQ(r.velocity.x, 0.2f);
  EXPECT_EQ(r.grow, 164);   // 1 x 0.04 x 4096 = 163.84
  EXPECT_FLOAT_EQ(r.ageRate, 0.5f);
  EXPECT_FLOAT_EQ(r.position.x, 1 + 5 * 0.015f);

  system->Drawing().SetupView(nullptr, camera, 1, 640);
  const ParticleTiming timing{system->TickFraction(), system->TimeToTick(), 0};
  ParticleVertex quad[4];
  r.fadePeak = 0;
  system->Drawing().BuildBillboard(r, timing, quad);
  // Unrotated corners: (-s, s), (s, s), (s, -s), (-s, -s) around the point.
  EXPECT_NEAR(quad[0].x, 0.5f, 1e-5f);
  EXPECT_NEAR(quad[0].y, 2.5f, 1e-5f);
  EXPECT_NEAR(quad[2].x, 1.5f, 1e-5f);
  EXPECT_NEAR(quad[2].z, 20, 1e-5f);
  EXPECT_EQ(quad[0].color, 0xFFFFFFFFu);   // full opacity at birth
}

TEST_F(ParticleSystemTest, FadePeaksShapeTheOpacityOverALife) {
  system->Drawing().SetupView(nullptr, camera, 1, 640);
  const ParticleTiming exact{0, 0, 0};   // no interpolation
  struct Case {
    uint8_t peak;
    float age;
    uint32_t alpha;
  };
  const Case cases[] = {
      {0, 0, 255}, {0, 0.5f, 128}, {0, 0.99f, 3},        // linear fall from birth
      {255, 0, 0}, {255, 0.5f, 128}, {255, 0.99f, 252},  // linear rise to death
      {51, 0.1f, 128}, {51, 0.2f, 255}, {51, 0.4f, 191},
  };
  for (const Case& c : cases) {
    ParticleRecord r;
    r.position = {0, 0, 10};   // well past the near plane's fade
    r.fadePeak = c.peak;
    r.age = c.age;
    r.color = 0xFFFFFFFFu;
    ParticleVertex quad[4];
    system->Drawing().BuildBillboard(r, exact, quad);
    EXPECT_EQ(quad[0].color >> 24, c.alpha) << int(c.peak) << " at " << c.age;
  }
  // Colours are premultiplied by the opacity.
  ParticleRecord r;
  r.position = {0, 0, 10};
  r.color = 0x80FF8000u;
  ParticleVertex quad[4];
  system->Drawing().BuildBillboard(r, exact, quad);
  EXPECT_EQ(quad[0].color, 0x80804000u);
}

TEST_F(ParticleSystemTest, AtlasCellsPastTheGridStayInTheTable) {
  const ParticleRenderer& d = system->Drawing();
  EXPECT_EQ(d.AtlasCoordinate(16), 1.0f);
  EXPECT_EQ(d.AtlasCoordinate(31), 31.0f / 16);
  EXPECT_EQ(d.AtlasCoordinate(0x80 | 3), 3.0f / 16);   // the animation bit is not an index
  // An animated cell at the right edge moves on past it: frame 3 of (15, 0)
  // to (16, 1) is (18, 0) to (19, 1).
  system->Drawing().SetupView(nullptr, camera, 1, 640);
  ParticleRecord r;
  r.cell[0] = 15, r.cell[1] = 0, r.cell[2] = 16, r.cell[3] = 1 | kAnimatedCell;
  r.age = 0.08f;   // frame 3
  ParticleVertex quad[4];
  system->Drawing().BuildBillboard(r, ParticleTiming{0, 0, 0}, quad);
  EXPECT_EQ(quad[0].u, 18.0f / 16);
  EXPECT_EQ(quad[1].u, 19.0f / 16);
  EXPECT_EQ(quad[2].v, 1.0f / 16);
  r.age = 0.11f;   // frame 4: the second row
  system->Drawing().BuildBillboard(r, ParticleTiming{0, 0, 0}, quad);
  EXPECT_EQ(quad[0].u, 15.0f / 16);
  EXPECT_EQ(quad[0].v, 1.0f / 16);
}

// --- The effect settings --------------------------------------------------------

TEST_F(ParticleSystemTest, EffectTablesShareTheirStorageWithTheBlocks) {
  EXPECT_FLOAT_EQ(EffectSettings::exhaust.Propability, 0.35f);
  EXPECT_FLOAT_EQ(EffectSettings::waterSplash.FadePeak, 0.1f);   // "Fade peak"
  EXPECT_FLOAT_EQ(EffectSettings::tire[kEffectWater].MasterPropability, 0.9f);
  EXPECT_FLOAT_EQ(EffectSettings::tire[kEffectDust].UpGainFromStateMin[2], 0.04f);
  EXPECT_FLOAT_EQ(EffectSettings::objectDebris[1].BaseSpreadVelocity.max, 5.0f);
  EXPECT_EQ(EffectSettings::blast.Physics, 1);
  EXPECT_EQ(EffectSettings::glass[2].Count, 16);

  const int backFire = EffectSettings::backFire[0].Count;
  GetPropertyDb()->GetTable("Data.Effect.Nitro")->SetInt("Count", 9);
  EXPECT_EQ(EffectSettings::backFire[1].Count, 9);
  EXPECT_EQ(EffectSettings::backFire[0].Count, backFire);
  EXPECT_EQ(EffectSettings::jet.Count, 2);
  EffectSettings::exhaust.MinAlpha = 0.25f;
  EXPECT_FLOAT_EQ(GetPropertyDb()->GetTable("Data.Effect.Exhaust")->GetFloat("MinAlpha"), 0.25f);
}

class EffectDatabaseTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreePropertyDb();
    EffectSettings::ClearAll();
  }
};

TEST_F(EffectDatabaseTest, AMissingTableStopsTheStartEvenWhenNoEffectReadsIt) {
  DbTable root = test::DemoDatabaseSource();
  DbTable* effect = test::FindDbTable(root, "Data.Effect");
  ASSERT_NE(effect, nullptr);
  std::erase_if(effect->children, [](const DbTable& t) { return t.name == "TireSmoke"; });
  test::LoadDbTree(root);
  ParticleSystem system;
  EXPECT_FATAL(system.Init(), "PropertyDb/AddMappedTable: Table 'Data.Effect.TireSmoke' not found!");
}

TEST_F(EffectDatabaseTest, AFillLimitOfZeroActsAsFiveHundred) {
  DbTable root = test::DemoDatabaseSource();
  test::SetDbInt(root, "Data.Effect.GlobalSettings", "ParticleFillLimit", 0);
  test::LoadDbTree(root);
  ParticleSystem system;
  system.Init();
  EXPECT_EQ(system.FillLimit(), 500);
  test::SetDbInt(root, "Data.Effect.GlobalSettings", "ParticleFillLimit", 120);
  test::LoadDbTree(root);
  system.Init();
  EXPECT_EQ(system.FillLimit(), 120);
}

TEST_F(EffectDatabaseTest, AKeyOfAnotherTypeIsFatal) {
  DbTable root = test::DemoDatabaseSource();
  DbTable* vapor = test::FindDbTable(root, "Data.Effect.Vapor");
  ASSERT_NE(vapor, nullptr);
  for (DbProperty& p : vapor->properties)
    if (p.name == "FadePeak") p.type = PROPTYPE_INT;
  test::LoadDbTree(root);
  ParticleSystem system;
  EXPECT_FATAL(system.Init(), "PropertyDb: Incompatible property mapping - (7,4) <> (6,4)");
}

}  // namespace
}  // namespace vv
