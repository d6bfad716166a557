// Glass shards of a breaking pane on a seeded presentation generator: how
// many a pane gives, which shards tumble, the push near the impact, and
// the glass-break sound at most once every 350 ms.

#include <gtest/gtest.h>

#include "CarEmitterTestSupport.h"
#include "world/EffectSounds.h"

namespace vv::test {
namespace {

class GlassShards : public CarEffectsOwnSystemTest {
 protected:
  void SetUp() override {
    CarEffectsOwnSystemTest::SetUp();
    effectSounds = EffectSounds{};
    for (GlassSettings& g : EffectSettings::glass) {
      g = {};
      g.Count = 10;
      g.Size = {0.05f, 0.05f};
      g.Life = {1, 1};
      g.NonAnimatedPropability = 0.5f;
    }
    car.SetTranslation({0, 0, 10});
  }
  void TearDown() override {
    effectSounds = EffectSounds{};
    CarEffectsOwnSystemTest::TearDown();
  }
  // Window glass of the car at (0, 0, 10): a pane of these half extents at
  // `centre` in its frame.
  void Window(const Vector3& halfExtents, const Vector3& centre = {0, 0.5f, 1}) {
    own->EmitGlass(car, centre, halfExtents, car.TransformPoint(centre), 0.6f, {0, 0, 3});
  }
  uint32_t Animated() const {
    uint32_t n = 0;
    for (const ParticleRecord& r : Billboards()) n += (r.cell[3] & kAnimatedCell) != 0;
    return n;
  }

  Matrix4 car;
};

TEST_F(GlassShards, LargerPanesGiveProportionallyMoreShardsNeverFewerThanTheCount) {
  struct Case {
    Vector3 extents;
    int count;
  } cases[] = {{{1, 0.5f, 0.02f}, 10}, {{1, 1, 0.5f}, 40}, {{0.5f, 0.5f, 0.5f}, 10}, {{2, 1, 0.5f}, 80}};
  for (const Case& c : cases) EXPECT_EQ(GlassShardCount(EffectSettings::glass[2], c.extents), c.count);
  // A car window makes one pass, a glass object two.
  Window({1, 0.5f, 0.02f});
  EXPECT_EQ(View0().billboardCount, 10u);
  system->Reset();
  GlassPane pane;
  pane.box = {{0, 0, 0}, {1, 1, 0.5f}};
  pane.matrix.SetTranslation({0, 1, 10});
  pane.impactPoint = {0, 1, 10};
  pane.impactVelocity = {0, 4, 0};
  own->EmitPane(pane);
  EXPECT_EQ(View0().billboardCount, 80u);
  // The object's second pass takes the lower glass row.
  EXPECT_EQ(Billboards().front().cell[1], 0);
  EXPECT_EQ(Billboards().back().cell[1], 2);
}

TEST_F(GlassShards, TheSoundComesAtMostOnceEvery350Milliseconds) {
  Window({0.5f, 0.3f, 0.02f});
  EXPECT_EQ(effectSounds.glassBreak.pending, 1);
  EXPECT_EQ(effectSounds.glassBreak.volume, 0.6f);
  EXPECT_EQ(effectSounds.glassBreak.position, (Vector3{0, 0.5f, 11}));
  effectSounds.glassBreak.pending = 0;  // played
  // 100 ms later another pane: shards, and the request moves, but no sound.
  effectSounds.Advance(100);
  system->Reset();
  Window({0.5f, 0.3f, 0.02f}, {0, 0.5f, -1});
  EXPECT_EQ(View0().billboardCount, 10u);
  EXPECT_EQ(effectSounds.glassBreak.pending, 0);
  EXPECT_EQ(effectSounds.glassBreak.position, (Vector3{0, 0.5f, 9}));
  // 400 ms after the first (the counter stops at 350): a sound at the new
  // pane.
  effectSounds.Advance(300);
  EXPECT_EQ(effectSounds.msSinceRequest, 350);
  Window({0.5f, 0.3f, 0.02f}, {0.9f, 0.5f, 0});
  EXPECT_EQ(effectSounds.glassBreak.pending, 1);
  EXPECT_EQ(effectSounds.glassBreak.position, (Vector3{0.9f, 0.5f, 10}));
  EXPECT_EQ(effectSounds.msSinceRequest, 0);
}

TEST_F(GlassShards, TheNonAnimatedChanceDecidesWhichShardsTumble) {
  EffectSettings::glass[2].Count = 200;
  struct Case {
    float nonAnimated;
    uint32_t low, high;
  } cases[] = {{1.0f, 0, 0}, {0.0f, 199, 200}, {0.5f, 60, 140}};
  for (const Case& c : cases) {
    system->Reset();
    EffectSettings::glass[2].NonAnimatedPropability = c.nonAnimated;
    Window({0.5f, 0.3f, 0.02f});
    ASSERT_EQ(View0().billboardCount, 200u);
    EXPECT_GE(Animated(), c.low) << c.nonAnimated;
    EXPECT_LE(Animated(), c.high) << c.nonAnimated;
  }
}

TEST_F(GlassShards, ShardsNearTheImpactAreThrownOutWithIt) {
  // A glass object: impact velocity (0, 4, 0) against a base of rest, so
  // shards within the push radius move up by 4 and out by 2 m/s; the rest
  // only by their random 2 m/s on each axis.
  GlassPane pane;
  pane.box = {{0, 0, 0}, {3, 3, 0.01f}};
  pane.matrix.SetTranslation({0, 0, 10});
  pane.impactPoint = {0, 0, 10};
  pane.impactVelocity = {0, 4, 0};
  EffectSettings::glass[0].Count = 300;
  EffectSettings::glass[1].Count = 0;
  own->EmitPane(pane);
  int near = 0, far = 0;
  for (const ParticleRecord& r : Billboards()) {
    const Vector3 v = r.velocity * (1 / ParticleSystem::kTickLength);
    const Vector3 d = r.position - v * system->TimeToTick() - pane.impactPoint;
    if (d.Length() < 0.9f) {
      ++near;
      EXPECT_GT(v.y, 0.0f);  // 4 up, at most 2 down and 2 in the push
    } else if (d.Length() > 1.1f) {
      ++far;
      EXPECT_LE(v.y, 2.0f);
    }
  }
  EXPECT_GT(near, 0);
  EXPECT_GT(far, 0);
}

TEST_F(GlassShards, ABreakNoViewSeesSpawnsNothingAndMakesNoSound) {
  car.SetTranslation({0, 0, 500});
  const MersenneTwister before = PresentationRandom::Generator();
  Window({0.5f, 0.3f, 0.02f});
  EXPECT_EQ(View0().billboardCount, 0u);
  EXPECT_EQ(effectSounds.glassBreak.pending, 0);
  EXPECT_EQ(DrawsSince(before), 0);
}

}  // namespace
}  // namespace vv::test
