// The world's object effects: sparks or dust of an impact, debris of a
// breaking object, the water splash and its sound, smoke and fire.

#include <gtest/gtest.h>

#include "ParticleTestSupport.h"
#include "world/EffectSettings.h"
#include "world/EffectSounds.h"
#include "world/ObjectParticles.h"

namespace vv {
namespace {

// Checks the effects of world objects by calling each emitter directly and counting what lands in
// view 0's billboard, streak and shard lists. The settings, the sound requests and the particle
// system outlive a single call, so the fixture copies the spark and dust settings before a test
// changes them, clears the sounds and puts them back afterwards. Counts add up over the calls
// within one test, so later expectations include earlier particles.
class ObjectParticlesTest : public test::ParticleSystemFixture {
 protected:
  void SetUp() override {
    ParticleSystemFixture::SetUp();
    // Only these two groups are copied because the tests write to no others; debris and splash
    // settings are just read.
    spark = EffectSettings::objectSpark;
    dust = EffectSettings::objectDust;
    effectSounds = EffectSounds();
    test::SeeFrom(*system, 0, {0, 0, -20});
  }
  void TearDown() override {
    EffectSettings::objectSpark = spark;
    EffectSettings::objectDust = dust;
  }
  const ParticleView& View() const { return system->View(0); }

  ObjectSparkSettings spark;
  ObjectDustSettings dust;
};

TEST_F(ObjectParticlesTest, SparkingMaterialsAreFourFiveTenAndTwelveToNineteen) {
  std::vector<int> sparking;
  // Runs past 19 so that a material wrongly added above the last sparking one is noticed too.
  for (int m = 0; m < 32; ++m)
    if (MaterialSparks(m)) sparking.push_back(m);
  EXPECT_EQ(sparking, (std::vector<int>{4, 5, 10, 12, 13, 14, 15, 16, 17, 18, 19}));
}

TEST_F(ObjectParticlesTest, SlowSparksAreBillboardsAndFastOnesStreaks) {
  ObjectSparkSettings& k = EffectSettings::objectSpark;
  k.AmountScale = 2;
  k.MaxCount = 50;
  k.HitVelocityThreshold = 1e6f;  // every spark slow
  // Speed 5 x AmountScale 2 gives the 10 sparks; material 12 is one that sparks.
  EmitObjectImpact(*system, {0, 0, 0}, 5, 12, {0.5f, 0.5f, 0.5f});
  EXPECT_EQ(View().billboardCount, 10u);
  EXPECT_EQ(View().streakCount, 0u);
  k.HitVelocityThreshold = -1;  // every spark fast
  // Speed 40 would give 80 sparks. The 10 billboards below are still those of the first impact.
  EmitObjectImpact(*system, {0, 0, 0}, 40, 12, {0.5f, 0.5f, 0.5f});
  EXPECT_EQ(View().billboardCount, 10u);
  EXPECT_EQ(View().streakCount, 50u);  // held at MaxCount
}

TEST_F(ObjectParticlesTest, DustNeedsASpeedAndAnObjectLargeEnough) {
  ObjectDustSettings& k = EffectSettings::objectDust;
  k.HitVelocityThreshold = 2;
  k.ObjectRadiusFactor = 1;
  k.ObjectImpactFactor = 1;
  k.RadiusRange = {0.5f, 3.0f};
  // R = 0.2 x sqrt(4) = 0.4, under the range's first value.
  EmitObjectImpact(*system, {0, 0, 0}, 4, 0, {0.1f, 0.2f, 0.1f});
  EXPECT_EQ(View().billboardCount, 0u);
  EmitObjectImpact(*system, {0, 0, 0}, 2, 0, {1, 1, 1});  // not above the threshold
  EXPECT_EQ(View().billboardCount, 0u);
  // R = 1 x sqrt(4) = 2 lies within 0.5 to 3, and the speed 4 is above 2: one puff.
  EmitObjectImpact(*system, {0, 0, 0}, 4, 0, {1, 1, 1});
  EXPECT_EQ(View().billboardCount, 1u);
}

TEST_F(ObjectParticlesTest, DebrisOfABoxWithoutVolumeIsTheMinimumCount) {
  const ObjectDebrisSettings& pieces = EffectSettings::objectDebris[0];
  // No height means zero volume, so a count by volume alone would be none.
  BoxShape flat{{0, 0, 0}, {0.5f, 0.0f, 0.5f}};
  EmitObjectDebris(*system, Matrix4{}, {0, 0, 0}, {}, 0, flat);
  EXPECT_EQ(View().shardCount, uint32_t(pieces.MinCount));
  const ObjectDebrisSettings& streaks = EffectSettings::objectDebris[1];
  EmitObjectDebris(*system, Matrix4{}, {0, 0, 0}, {}, 1, flat);
  EXPECT_EQ(View().streakCount, uint32_t(streaks.MinCount));
}

TEST_F(ObjectParticlesTest, ASplashAsksForItsSoundByForceOnTheWaterPlane) {
  const WaterSplashSettings& k = EffectSettings::waterSplash;
  // Both forces below are multiples of this value; at zero they could not tell full volume from a
  // quarter.
  ASSERT_GT(k.PeakVolumeAtForce, 0.0f);
  EmitWaterSplash(*system, {3, -0.5f, 4}, 1, k.PeakVolumeAtForce * 3);
  EXPECT_TRUE(effectSounds.splash.pending);
  EXPECT_EQ(effectSounds.splash.volume, 1.0f);
  EXPECT_EQ(effectSounds.splash.position, (Vector3{3, 0, 4}));
  EXPECT_EQ(View().billboardCount, uint32_t(2 * k.NumParticles));
  // Cleared so that the next volume can only come from the second splash.
  effectSounds = EffectSounds();
  EmitWaterSplash(*system, {3, -0.5f, 4}, 1, k.PeakVolumeAtForce / 4);
  EXPECT_FLOAT_EQ(effectSounds.splash.volume, 0.25f);
}

TEST_F(ObjectParticlesTest, SmokeAndFireAreOneBillboardEachWhereSeen) {
  EmitSmokeTrail(*system, {0, 1, 0}, 1, 1);
  EXPECT_EQ(View().billboardCount, 1u);
  EmitObjectFire(*system, Matrix4{}, BoxShape{{0, 0, 0}, {0.3f, 1.0f, 0.3f}}, 1);
  EXPECT_EQ(View().billboardCount, 2u);
  // Leaving along the box's longest axis, upwards.
  const ParticleRecord& flame = View().front[1];
  EXPECT_GT(flame.velocity.y, 0.0f);
  EXPECT_NEAR(flame.velocity.x, 0.0f, 1e-6f);
  // With no viewing distance left the view takes in neither emitter's particle, and the count
  // stays at 2.
  system->MutableView(0).farSquared = 0;
  EmitSmokeTrail(*system, {0, 1, 0}, 1, 1);
  EmitVapor(*system, {0, 1, 0});
  EXPECT_EQ(View().billboardCount, 2u);
}

}  // namespace
}  // namespace vv
