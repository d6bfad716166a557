// Particles drawn headless through the shipped particle shader and read back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "ParticleTestSupport.h"
#include "RenderFixture.h"
#include "core/MersenneTwister.h"
#include "core/PresentationRandom.h"
#include "core/PropertyDbFile.h"
#include "render/DeviceBuffer.h"
#include "world/CarParticleEmitter.h"
#include "world/EffectSettings.h"
#include "world/ParticleEmitterFrame.h"
#include "world/ParticleSystem.h"

namespace vv {
namespace {

const uint8_t kView0[4] = {1, 0, 0, 0};

class ParticleDrawTest : public test::PerspectiveTest {
 protected:
  static void SetUpTestSuite() {
    PerspectiveTest::SetUpTestSuite();
    test::LoadDbTree(test::DemoDatabaseSource());
  }
  static void TearDownTestSuite() {
    FreePropertyDb();
    PerspectiveTest::TearDownTestSuite();
  }

  void SetUp() override {
    PerspectiveTest::SetUp();
    test::SetForwardCamera(camera, float(kHeight) / float(kWidth));
    View();
    system = std::make_unique<ParticleSystem>();
    system->Init();   // takes the screen width from the viewport
    PrepareParticleMaterial(material, Device(), nullptr);
    system->SetMaterial(&material);
    ASSERT_NE(material.shader, nullptr);
  }

  // The screen coordinates (pixel centres on whole numbers) of a point in
  // the camera's space.
  static std::pair<float, float> Screen(const Vector3& p) {
    return {(p.x / p.z + 1) * 0.5f * kWidth, (1 - p.y / p.z / 0.75f) * 0.5f * kHeight};
  }
  static bool Lit(uint32_t pixel) { return (pixel & 0xFFFFFF) != 0; }

  std::unique_ptr<ParticleSystem> system;
  Material material;
};

TEST_F(ParticleDrawTest, ABillboardCoversWhatItsSizePredictsInItsPremultipliedColour) {
  ParticleRecord r;
  r.position = {0, 0, 10};
  r.size = 1;
  r.ageRate = 0.5f;
  r.age = r.ageRate * system->TimeToTick();   // just born
  r.color = 0x80FFFFFFu;                      // half opaque white
  r.fadePeak = 0;
  r.cell[0] = 0, r.cell[1] = 0, r.cell[2] = 16, r.cell[3] = 16;
  system->Emit(r, kView0);
  system->Render(0, camera, 1);

  const auto [left, top] = Screen({-1, 1, 10});
  const auto [right, bottom] = Screen({1, -1, 10});
  int covered = 0;
  const std::vector<uint32_t> pixels = Pixels();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t rgb = pixels[size_t(y) * kWidth + x] & 0xFFFFFF;
      const bool inside = x > left + 0.5f && x < right - 0.5f && y > top + 0.5f && y < bottom - 0.5f;
      const bool outside = x < left - 0.5f || x > right + 0.5f || y < top - 0.5f || y > bottom + 0.5f;
      if (inside) {
        // 128/255 opaque: each channel 128 over black.
        EXPECT_NEAR(int(rgb & 255), 128, 1) << x << "," << y;
        EXPECT_EQ(rgb >> 16, rgb & 255);
        ++covered;
      }
      if (outside) {
        EXPECT_EQ(rgb, 0u) << x << "," << y;
      }
    }
  }
  EXPECT_GE(covered, 25);   // about 6.4 x 6.4 pixels
  EXPECT_EQ(system->View(0).billboardCount, 1u);
}

// Near the camera a billboard fades out over the last metres before the
// near plane (1 m here), and however large it is its side spans at most
// half the view's height (1.5 m across at 2 m, with this camera's 0.75
// half height per metre).
TEST_F(ParticleDrawTest, ABillboardNearTheCameraFadesAndStaysSmallOnScreen) {
  system->Render(0, camera, 1);   // sets up the view
  struct Case {
    float depth, size;
    float halfSide;   // drawn
    int alpha;        // of 255
  } cases[] = {
      {10.0f, 1.0f, 1.0f, 255},      // far enough: as it is
      {4.0f, 0.5f, 0.5f, 255},       // the fade's far end
      {2.0f, 5.0f, 0.75f, 66},       // a third into the fade, cut to half the height
      {1.0f, 1.0f, 0.375f, 0},       // at the near plane: gone
      {0.5f, 1.0f, 0.1875f, 0},      // before it
  };
  const ParticleTiming timing{0, 0, 0};
  for (const Case& c : cases) {
    ParticleRecord r;
    r.position = {0, 0, c.depth};
    r.size = c.size;
    r.ageRate = 0.5f;
    r.fadePeak = 128;
    r.age = 128.0f / 255;   // at its most opaque
    r.color = 0xFFFFFFFFu;
    ParticleVertex v[4];
    system->Drawing().BuildBillboard(r, timing, v);
    EXPECT_NEAR(v[1].x - v[0].x, 2 * c.halfSide, 1e-4f) << c.depth;
    EXPECT_NEAR(v[0].y - v[3].y, 2 * c.halfSide, 1e-4f) << c.depth;
    EXPECT_NEAR(int(v[0].color >> 24), c.alpha, 1) << c.depth;
    // Premultiplied: the colour fades with the opacity.
    EXPECT_EQ(v[0].color & 255, v[0].color >> 24) << c.depth;
  }
}

TEST_F(ParticleDrawTest, AStreakTrailsBehindItsHead) {
  ParticleRecord r;
  r.position = {-2, 0, 10};
  r.velocity = {10, 0, 0};
  r.ageRate = 0.5f;
  r.age = 0.12f;   // launched 0.24 s before the coming tick: 0.2 s ago
  r.size = 0.5f;
  r.color = 0xFFFFFFFFu;
  r.cell[0] = 0, r.cell[1] = 0, r.cell[2] = 16, r.cell[3] = 16;
  system->EmitStreak(r, kView0);
  system->Render(0, camera, 1);
  ASSERT_EQ(system->View(0).streakCount, 1u);

  // The head is at x = 0, the tail four ticks back at x = -1.6.
  const auto [head, row] = Screen({0, 0, 10});
  const auto [tail, unused] = Screen({-1.6f, 0, 10});
  const int y = int(std::lround(row));
  for (int x = int(tail) + 1; x < int(head); ++x) EXPECT_GT(PixelAt(x, y) & 255, 200u) << x;
  EXPECT_FALSE(Lit(PixelAt(int(head) + 2, y)));
  EXPECT_FALSE(Lit(PixelAt(int(tail) - 2, y)));
  EXPECT_FALSE(Lit(PixelAt(int(tail) + 2, y - 5)));
  // Streaks leave the camera and the mip filter as they found them.
  EXPECT_EQ(Device().GetCameraMatrix(), camera.world);
  EXPECT_EQ(Device().GetRenderOption(kOptionMipFilter), 1);
}

TEST_F(ParticleDrawTest, DrawingParticlesLeavesTheProgramGeneratorAlone) {
  // Replays and network races share the program's sequence: what is drawn,
  // and how many views see it, must not move it.
  MersenneTwister::Program().Seed(7);
  MersenneTwister expected;
  expected.Seed(7);
  ParticleRecord r;
  r.position = {0, 0, 10};
  r.ageRate = 0.5f;
  r.size = 0.3f;
  r.cell[0] = 0, r.cell[1] = 0, r.cell[2] = 16, r.cell[3] = 16;
  system->EmitShard(r, kView0);
  system->Render(0, camera, 1);
  const float drawn = RandomIn(EffectRange{1, 2});
  EXPECT_GE(drawn, 1.0f);
  EXPECT_LE(drawn, 2.0f);
  EXPECT_EQ(MersenneTwister::Program().Next(), expected.Next());
}

TEST_F(ParticleDrawTest, AShardFallsAlongItsPath) {
  // The shapes come from the presentation generator: this seed gives one
  // that faces the camera and the light.
  PresentationRandom::Generator().Seed(2);
  ParticleRecord r;
  r.position = {2, 3, 10};
  r.velocity = {0, -10, 0};
  r.ageRate = 0.5f;
  r.age = 0.12f;   // 0.2 s after launch: at (2, 1, 10)
  r.size = 0.3f;
  r.cell[0] = 0, r.cell[1] = 0, r.cell[2] = 16, r.cell[3] = 16;
  system->EmitShard(r, kView0);
  system->Render(0, camera, 1);
  ASSERT_EQ(system->View(0).shardCount, 1u);

  const auto [x, y] = Screen({2, 1, 10});
  const auto [lx, ly] = Screen({2, 3, 10});
  int near = 0, atLaunch = 0, elsewhere = 0;
  const std::vector<uint32_t> pixels = Pixels();
  for (int py = 0; py < kHeight; ++py)
    for (int px = 0; px < kWidth; ++px) {
      if (!Lit(pixels[size_t(py) * kWidth + px])) continue;
      if (std::fabs(float(px) - x) < 4 && std::fabs(float(py) - y) < 4) ++near;
      else if (std::fabs(float(px) - lx) < 3 && std::fabs(float(py) - ly) < 3) ++atLaunch;
      else ++elsewhere;
    }
  EXPECT_GT(near, 0);
  EXPECT_EQ(atLaunch, 0);
  EXPECT_EQ(elsewhere, 0);
}


TEST_F(ParticleDrawTest, BatchesFitTheDynamicBufferAndTheirLimits) {
  ParticleRecord r;
  r.position = {0, 0, 50};
  r.size = 3;   // large enough on the 64-pixel screen
  r.ageRate = 0.1f;
  r.color = 0x10FFFFFFu;
  for (int i = 0; i < 2100; ++i) system->Emit(r, kView0);
  r.ageRate = 1;
  r.age = 0.04f;
  r.position = {0, 1, 20};
  for (int i = 0; i < 100; ++i) system->EmitStreak(r, kView0), system->EmitShard(r, kView0);
  EffectSettings::global.ParticleFillLimit = 1 << 30;   // every billboard drawn
  uint32_t before = Device().DrawCount();
  system->Render(0, camera, 1);
  // 1024 + 1024 + 52 billboards, 73 + 27 streaks, 100 shards.
  EXPECT_EQ(Device().DrawCount() - before, 3u + 2u + 1u);

  // With room for only 200 quads left, the first batch takes those 200
  // rather than starting the ring over.
  VertexBuffer* ring = Device().GetDynamicVertexBuffer(kParticleVertexFormat, sizeof(ParticleVertex));
  ASSERT_NE(ring, nullptr);
  ring->Rewind();
  ASSERT_NE(ring->LockAppend((ring->count - 800) * uint32_t(sizeof(ParticleVertex))), nullptr);
  ring->Unlock();
  system->MutableView(0).streakCount = system->MutableView(0).shardCount = 0;
  system->MutableView(0).billboardCount = 1024;
  before = Device().DrawCount();
  system->Render(0, camera, 1);
  EXPECT_EQ(Device().DrawCount() - before, 2u);
  EffectSettings::global.ParticleFillLimit = ParticleSystem::kDefaultFillLimit;
}

TEST_F(ParticleDrawTest, ExhaustSmokeTrailsBehindItsPipe) {
  // Puffs large enough to be seen on this small screen from 5 m, growing
  // slowly enough that only their drift moves them.
  const ExhaustSettings saved = EffectSettings::exhaust;
  EffectSettings::exhaust.Size = {0.3f, 0.4f};
  EffectSettings::exhaust.Grow = {0.1f, 0.2f};
  system->Render(0, camera, 1);   // the view's camera, for the emitter
  // A pipe 5 m ahead blowing towards the left of the screen.
  Matrix4 pipe;
  pipe.SetRow(0, {0, 0, -1});
  pipe.SetRow(2, {1, 0, 0});
  pipe.SetTranslation({0, 0, 5});
  CarParticleEmitter emitter(system.get());
  for (int step = 0; step < 200; ++step) {   // 2 s of 10 ms sub-steps
    emitter.EmitExhaust(pipe, 0.04f, {}, 1);
    system->Update(10);
  }
  EffectSettings::exhaust = saved;
  ASSERT_GT(system->View(0).billboardCount, 0u);
  system->Render(0, camera, 1);

  const float behind = Screen({-0.5f, 0, 5}).first, ahead = Screen({1, 0, 5}).first;
  int litBehind = 0, litAhead = 0;
  const std::vector<uint32_t> pixels = Pixels();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!Lit(pixels[size_t(y) * kWidth + x])) continue;
      litBehind += x < behind;
      litAhead += x > ahead;
    }
  }
  EXPECT_GT(litBehind, 3);
  EXPECT_EQ(litAhead, 0);
}

}  // namespace
}  // namespace vv
