// The HUD's crash particles: bursts by area and caps, the full array's
// oldest-first overwrite, the clock (pause, set back), fading, removal
// below the screen, the draw passes with the flares' off-screen test, and
// the settings' bad values.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "PropertyDbTestUtil.h"
#include "RecordingRenderer.h"
#include "core/MersenneTwister.h"
#include "core/PropertyDb.h"
#include "hud/HudCrashParticles.h"
#include "render/Renderer.h"

namespace vv::test {
namespace {

using Op = RecordingRenderer::Op;

// The settings of a test: every key given, lives of 1000 ms fading from
// `fadeStart`.
std::string Settings(int fadeStart = 500) {
  const std::string fade = std::to_string(fadeStart);
  return "Settings = { HUDParticles = {\n"
         "  CrashPiecesPerPixel = float(0.1), CrashPiecesMinPixels = int(10), CrashMaxPieces = int(20),\n"
         "  CrashPieceSpeed = vector2(100, 100), CrashPieceScaleMinMax = vector2(1, 1),\n"
         "  CrashPieceRotationMax = float(0.5), CrashPieceGravity = float(0),\n"
         "  CrashPieceLifeTime = int(1000), CrashPieceFadeStart = int(" + fade + "),\n"
         "  CrashSparksPerPixel = float(0.1), CrashSparksMinPixels = int(10), CrashMaxSparks = int(20),\n"
         "  CrashSparkSpeed = vector2(100, 100), CrashSparkScaleMinMax = vector2(1, 1),\n"
         "  CrashSparkRotationMax = float(0.5), CrashSparkGravity = float(0),\n"
         "  CrashSparkLifeTime = int(1000), CrashSparkFadeStart = int(" + fade + "),\n"
         "} }";
}

class HudCrashParticlesTest : public testing::Test {
 protected:
  void SetUp() override {
    Load(Settings());
    for (int k = 0; k < HudCrashParticles::kKinds; ++k) {
      sprites[k].material = k <= 2 ? &normal : &additive;
      SpriteAtlas::AddFrame(&sprites[k], {8, 8}, {0, 0}, {1, 1});
    }
  }
  void TearDown() override {
    SetCurrentRenderer(nullptr);
    FreePropertyDb();
  }
  void Load(const std::string& source) {
    LoadDbSource(source.c_str());
    HudParticleSettings::Load();
  }
  void WithSprites(HudCrashParticles& p) {
    for (int k = 0; k < HudCrashParticles::kKinds; ++k) p.SetSprite(k, &sprites[k]);
  }

  AtlasSprite sprites[HudCrashParticles::kKinds];
  Material normal, additive;
};

TEST_F(HudCrashParticlesTest, BurstsFollowTheAreaAndItsCaps) {
  struct Case {
    float w, h;
    int expected;
  } cases[] = {
      {3, 3, 0},     // 9 below both minimum areas
      {4, 2.5f, 2},  // 10: one piece, one spark
      {10, 10, 20},  // 100: ten of each
      {100, 100, 40}, // capped at 20 of each
  };
  for (const Case& c : cases) {
    HudCrashParticles p;
    p.SpawnCrash(1, c.w, c.h, 100, 100);
    EXPECT_EQ(p.LiveCount(), c.expected) << c.w << " x " << c.h;
  }
  // Sparks come first, then pieces; each starts inside the rectangle and
  // flies away from its middle.
  HudCrashParticles p;
  p.SpawnCrash(3, 10, 10, 100, 200);
  for (int i = 0; i < p.LiveCount(); ++i) {
    const HudParticle& q = p.Particle(i);
    EXPECT_EQ(q.kind >= 5, i < 10) << i;
    EXPECT_EQ(q.player, 3);
    EXPECT_EQ(q.alpha, 255);
    EXPECT_GE(q.x, 100.0f);
    EXPECT_LE(q.x, 110.0f);
    EXPECT_EQ(q.vx < 0, q.x < 105.0f) << i;
    EXPECT_EQ(q.scale, 64);
  }
}

TEST_F(HudCrashParticlesTest, BadSettingsMakeNothingOrStayInTheArray) {
  Load("Settings = { HUDParticles = { } }");
  HudCrashParticles empty;
  empty.SpawnCrash(1, 50, 50, 0, 0);
  EXPECT_EQ(empty.LiveCount(), 0) << "all-zero settings";

  // Huge rates and caps, lives at or below their fade starts, and a huge
  // size factor: the array holds 512, nothing divides by zero.
  Load(R"(Settings = { HUDParticles = {
    CrashPiecesPerPixel = float(1e9), CrashMaxPieces = int(2000000000),
    CrashSparksPerPixel = float(1e9), CrashMaxSparks = int(2000000000),
    CrashPieceScaleMinMax = vector2(1e9, 1e9), CrashPieceLifeTime = int(100), CrashPieceFadeStart = int(400),
  } })");
  HudCrashParticles huge;
  huge.SpawnCrash(1, 1e6f, 1, 0, 0);
  EXPECT_EQ(huge.LiveCount(), HudCrashParticles::kSlots);
  huge.Update(0);
  huge.Update(50);
  EXPECT_EQ(huge.LiveCount(), HudCrashParticles::kSlots) << "the pieces, written over the sparks";
  for (int i = 0; i < huge.LiveCount(); ++i) {
    const HudParticle& q = huge.Particle(i);
    if (q.kind <= 2) {
      EXPECT_EQ(q.alpha, 255) << "a life below its fade start stays opaque";
      EXPECT_EQ(q.scale, 255);
    }
  }
}

TEST_F(HudCrashParticlesTest, AFullArrayIsOverwrittenOldestFirstThenInItsLastSlot) {
  // Flares live 200 ms: at 150 the array is full of ages 0 .. 199.
  HudCrashParticles q;
  for (int t = 0; t < 150; ++t) {
    q.SpawnFlares(1, 0, 4, 100, 100, 1, 5, 5);
    q.Update(t);
  }
  ASSERT_EQ(q.LiveCount(), 512);
  const int32_t oldest = q.Particle(0).spawnTime, second = q.Particle(4).spawnTime;
  EXPECT_LT(oldest, second);
  q.SpawnFlares(0, 1, 4, 300, 300, 2, 1, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.Particle(i).player, 2) << "the oldest go first";
  EXPECT_EQ(q.Particle(4).spawnTime, second);
  // Past the end within one frame, every further flare lands in slot 511.
  q.SpawnFlares(0, 1, 512, 300, 300, 3, 1, 1);
  EXPECT_EQ(q.Particle(510).player, 3);
  q.SpawnFlares(0, 1, 1, 300, 300, 4, 1, 1);
  EXPECT_EQ(q.Particle(511).player, 4);
  EXPECT_EQ(q.Particle(510).player, 3);
}

TEST_F(HudCrashParticlesTest, TheClockMovesFadesAndRemoves) {
  HudCrashParticles p;
  WithSprites(p);
  p.Update(1000);
  p.SpawnCrash(1, 10, 10, 100, 100);
  ASSERT_EQ(p.LiveCount(), 20);
  // A paused clock: nothing moves, yet everything spins (the update's sort
  // may reorder particles of one time: compared as sums).
  auto sums = [&p] {
    double x = 0, y = 0, turned = 0, spin = 0;
    for (int i = 0; i < p.LiveCount(); ++i) {
      x += p.Particle(i).x, y += p.Particle(i).y;
      turned += p.Particle(i).rotation, spin += p.Particle(i).spin;
    }
    return std::array<double, 4>{x, y, turned, spin};
  };
  const auto before = sums();
  p.Update(1000);
  const auto after = sums();
  EXPECT_DOUBLE_EQ(after[0], before[0]);
  EXPECT_DOUBLE_EQ(after[1], before[1]);
  EXPECT_NEAR(after[2], before[2] + before[3], 1e-4);
  // Life 1000, fade from 500: at age 750 (the previous update's) half.
  p.Update(1750);
  p.Update(1800);
  for (int i = 0; i < p.LiveCount(); ++i) EXPECT_EQ(p.Particle(i).alpha, 128);
  p.Update(2001);
  EXPECT_EQ(p.LiveCount(), 0) << "older than the life time";

  // Set back, the clock removes what was spawned after it.
  p.Update(5000);
  p.SpawnCrash(1, 10, 10, 100, 100);
  p.Update(100);
  p.Update(110);
  EXPECT_EQ(p.LiveCount(), 0);

  // Below 640 plus half the sprite's height (8 / 2) a flare goes: those
  // faster than 100 units per second downwards pass 644 in 10 ms.
  HudCrashParticles fall;
  WithSprites(fall);
  fall.SpawnFlares(0, 1, 40, 0, 643.0f, 1, 0, 0);
  fall.Update(0);
  ASSERT_EQ(fall.LiveCount(), 40);
  int fast = 0;
  for (int i = 0; i < 40; ++i) fast += fall.Particle(i).vy > 100.0f;
  ASSERT_GT(fast, 0);
  fall.Update(10);
  EXPECT_EQ(fall.LiveCount(), 40 - fast);
  for (int i = 0; i < fall.LiveCount(); ++i) EXPECT_LE(fall.Particle(i).y, 644.0f);
}

TEST_F(HudCrashParticlesTest, EqualLifeAndFadeStayOpaqueThenVanish) {
  Load(Settings(1000));
  HudCrashParticles p;
  p.Update(0);
  p.SpawnCrash(1, 10, 10, 100, 100);
  p.Update(999);
  p.Update(1000);
  ASSERT_EQ(p.LiveCount(), 20);
  EXPECT_EQ(p.Particle(0).alpha, 255);
  p.Update(1001);
  EXPECT_EQ(p.LiveCount(), 0);
}

TEST_F(HudCrashParticlesTest, RenderDrawsFlaresSparksThenPiecesAndSkipsFlaresOffScreen) {
  RecordingRenderer renderer;
  SetCurrentRenderer(&renderer);
  HudCrashParticles p;
  WithSprites(p);
  p.Render();
  EXPECT_TRUE(renderer.entries.empty()) << "nothing to draw, no batch";
  p.SpawnFlares(1, 0, 3, 100, 100, 1, 1, 1);
  p.SpawnFlares(1, 0, 2, 2000, 100, 1, 1, 1);  // wholly right of the screen
  p.SpawnCrash(1, 10, 10, 2000, 2000);           // off screen: drawn anyway
  p.Render();
  int rects = 0, quads = 0, materials = 0;
  const Material* last = nullptr;
  for (const auto& e : renderer.entries) {
    rects += e.op == Op::kRect;
    quads += e.op == Op::kQuad;
    if (e.op == Op::kMaterial) {
      ++materials;
      last = e.material;
    }
    if (e.op == Op::kRect) {
      EXPECT_EQ(last, &additive);
    }
  }
  EXPECT_EQ(rects, 3);
  EXPECT_EQ(quads, 20);
  EXPECT_EQ(materials, 2);
  EXPECT_EQ(last, &normal) << "pieces last, over the rest";
  EXPECT_EQ(renderer.entries.front().op, Op::kBegin2D);
  EXPECT_EQ(renderer.entries.back().op, Op::kEnd2D);
}

TEST_F(HudCrashParticlesTest, DrawsLeaveTheProgramGeneratorAlone) {
  MersenneTwister::Program().Seed(77);
  const uint32_t expected = [] {
    MersenneTwister copy = MersenneTwister::Program();
    return copy.Next();
  }();
  HudCrashParticles p;
  p.SpawnCrash(1, 10, 10, 0, 0);
  p.SpawnFlares(1, 0, 10, 0, 0, 1, 5, 5);
  EXPECT_EQ(MersenneTwister::Program().Next(), expected);
}

}  // namespace
}  // namespace vv::test
