// Debris, sparks, streaks and dust of a car's hardest contact on a seeded
// presentation generator: scratch streaks by the sliding speed, the
// debris count that gates the rest, the damaged side's box and the dust's
// life and growth by the strength of the hit.

#include <gtest/gtest.h>

#include <cmath>

#include "CarEmitterTestSupport.h"
#include "physics/BodyShape.h"
#include "physics/CarContact.h"
#include "physics/RigidBody.h"

namespace vv::test {
namespace {

// Feeds hand-built contacts to the emitter bound to the test's particle system and reads the
// outcome from view 0's streak, shard and billboard lists. The setup quiets the global settings
// blocks, and a test then turns on the amounts it needs before it calls EmitDebris or
// EmitCollisionDust. Contact and body live in the fixture, so a loop over cases changes one input
// and leaves the rest as set. HitSideBox is checked directly, without the emitter.
class CollisionDebris : public CarEffectsOwnSystemTest {
 protected:
  void SetUp() override {
    // The base setup has to run before the blocks are changed: it takes the copy that the teardown
    // puts back, and a later copy would restore the cleared values.
    CarEffectsOwnSystemTest::SetUp();
    shape.box = {{0, 0.2f, 0}, {1, 0.5f, 2}};
    body.shape = &shape;
    body.SetPosition({0, 0, 10});
    body.inverseMass = 0.001f;
    contact.localPosition = {0, 0, 2};
    contact.localNormal = {0, 0, -1};
    // Nothing unless a test asks for it.
    EffectSettings::streak = {};
    EffectSettings::streak.Life = {1, 1};
    EffectSettings::debris = {};
    // A hit's debris count stays far below 1000, so the gate holds back debris, dust, sparks and
    // hit streaks until a test lowers it. Scratch streaks do not pass this gate.
    EffectSettings::debris.MinCount = 1000;
    EffectSettings::debris.Life = {1, 1};
    EffectSettings::spark = {};
    EffectSettings::spark.Life = {1, 1};
    EffectSettings::collisionDust = {};
    EffectSettings::collisionDust.SizePerRadius = {0.5f, 0.5f};
  }
  // Hit H = inverse mass x impulse.
  void Hit(float h) { contact.impulse = h / body.inverseMass; }

  uint32_t Streaks() const { return View0().streakCount; }
  uint32_t Shards() const { return View0().shardCount; }

  BodyShape shape;
  RigidBody body;
  CarContact contact;
};

TEST_F(CollisionDebris, AScrapeNeedsFourStreaksBeforeItThrowsAny) {
  EffectSettings::streak.AmountScale = 1;
  EffectSettings::streak.MaxScratchIterations = 6;
  struct Case {
    float sliding;
    uint32_t streaks;
  } cases[] = {{0.6f, 0}, {2.0f, 0}, {3.4f, 0}, {3.5f, 4}, {5.0f, 5}, {9.0f, 6}};
  for (const Case& c : cases) {
    system->Reset();
    // The count is read after the reset and subtracted, so the check does not depend on the streak
    // list starting at zero.
    const uint32_t before = Streaks();
    contact.relativeVelocity = {c.sliding, 0, 0};
    own->EmitDebris(body, contact);
    // With a scale of 1 the sliding speed is the count to the nearest whole: 3.4 gives 3, which is
    // under four and throws none, 3.5 gives 4, and 9 is held at the maximum of 6.
    EXPECT_EQ(Streaks() - before, c.streaks) << c.sliding;
  }
}

TEST_F(CollisionDebris, AStandingCarsScratchesGetNoBackwardsPush) {
  StreakSettings& s = EffectSettings::streak;
  s.AmountScale = 1;
  s.MaxScratchIterations = 4;
  // Equal ends make the random range a fixed 5, so the velocities below can be checked exactly.
  s.Backwards = {5, 5};
  contact.relativeVelocity = {4, 0, 0};
  contact.localNormal = {0, 1, 0};  // scraping along the ground
  own->EmitDebris(body, contact);
  ASSERT_EQ(Streaks(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(View0().streaks[i].velocity, (Vector3{0, 0, 0}));
  // Moving along +z, they fly back along -z at 5 m/s.
  body.linearVelocity = {0, 0, 20};
  // There is no reset between the two calls, so this one appends: streaks 0 to 3 belong to the
  // standing car and 4 to 7 to the moving one.
  own->EmitDebris(body, contact);
  ASSERT_EQ(Streaks(), 8u);
  for (uint32_t i = 4; i < 8; ++i) {
    EXPECT_NEAR(View0().streaks[i].velocity.z, -5.0f, 1e-5f);
    EXPECT_NEAR(View0().streaks[i].velocity.y, 0.0f, 1e-5f);
  }
}

TEST_F(CollisionDebris, BelowTheDebrisMinimumNothingButScratchesFollows) {
  EffectSettings::debris.CountPerHitVelocity = 1;
  EffectSettings::debris.MinCount = 5;
  EffectSettings::debris.MaxCount = 10;
  EffectSettings::spark.CountPerHitVelocity = 10;
  EffectSettings::spark.MaxCount = 100;
  EffectSettings::streak.CountPerHitVelocity = 10;
  EffectSettings::streak.MaxHitIterations = 100;
  EffectSettings::collisionDust.Lifetime = {1, 1};
  struct Case {
    float hit;
    uint32_t shards, billboards, streaks;
  } cases[] = {
      {4.0f, 0, 0, 0},      // 4 debris: below 5, no sparks or streaks either
      {5.0f, 5, 51, 50},    // dust and 50 sparks, 50 streaks
      {20.0f, 10, 101, 100},  // the debris held at its maximum
  };
  for (const Case& c : cases) {
    system->Reset();
    const uint32_t shards = Shards(), streaks = Streaks();
    Hit(c.hit);
    own->EmitDebris(body, contact);
    EXPECT_EQ(Shards() - shards, c.shards) << c.hit;
    // Billboards hold dust and sparks together. A hit of 5 gives 1 dust and 5 x 10 sparks, so 51;
    // a hit of 20 would give 200 sparks but is held at 100, so 101. This count is compared
    // outright and relies on the reset emptying the list.
    EXPECT_EQ(View0().billboardCount, c.billboards) << c.hit;
    EXPECT_EQ(Streaks() - streaks, c.streaks) << c.hit;
  }
  // A maximum of 0: no debris, but the dust, sparks and streaks.
  system->Reset();
  // The gate must look at the count before the maximum is applied. Five debris pass the minimum of
  // 5 and are then cut to 0; cutting first would leave 0, below the minimum, and stop the dust and
  // sparks too.
  EffectSettings::debris.MaxCount = 0;
  const uint32_t shards = Shards();
  Hit(5.0f);
  own->EmitDebris(body, contact);
  EXPECT_EQ(Shards(), shards);
  EXPECT_EQ(View0().billboardCount, 51u);
}

TEST_F(CollisionDebris, TheHitSideBoxKeepsTheHalfTheContactLiesIn) {
  const BoxShape box{{0, 0.2f, 0.5f}, {1, 0.5f, 2}};  // scaled: (0.6, 0.3, 1.2), halves 0.3 and 0.6
  struct Case {
    Vector3 contact;
    Vector3 centre, extents;
  } cases[] = {
      {{0.3f, 0, 1.1f}, {0, 0.2f, 0.5f}, {0.6f, 0.3f, 1.2f}},  // within both halves
      {{0.31f, 0, 0.5f}, {0.3f, 0.2f, 0.5f}, {0.3f, 0.3f, 1.2f}},
      {{-0.5f, 0, 1.2f}, {-0.3f, 0.2f, 1.1f}, {0.3f, 0.3f, 0.6f}},
      {{0, 5, -2}, {0, 0.2f, -0.1f}, {0.6f, 0.3f, 0.6f}},  // height does not cut
  };
  for (const Case& c : cases) {
    // The contact is measured from the box's centre, not from the body's origin: z = 1.1 lies 0.6
    // from the centre at 0.5 and does not cut. In the third case z = 1.2 lies 0.7 away, so the
    // centre moves by 0.6 to 1.1 and the extent halves to 0.6.
    const HitSideBox b = HitSideBox::Of(box, c.contact);
    EXPECT_NEAR((b.centre - c.centre).Length(), 0.0f, 1e-5f) << c.contact.x << " " << c.contact.z;
    EXPECT_NEAR((b.extents - c.extents).Length(), 0.0f, 1e-5f) << c.contact.x << " " << c.contact.z;
  }
  // Its points lie within it.
  Matrix4 pose;
  pose.SetTranslation({10, 0, 0});
  // Only x cuts here, since z lies 0.5 from the centre: x runs from 0 to 0.6 and z keeps its full
  // 1.2 either side of 0.5.
  const HitSideBox b = HitSideBox::Of(box, {0.5f, 0, 0});
  for (int i = 0; i < 100; ++i) {
    const Vector3 p = b.RandomPoint(pose) - Vector3{10, 0, 0};
    EXPECT_GE(p.x, 0.0f);
    EXPECT_LE(p.x, 0.6f);
    EXPECT_LE(std::fabs(p.z - 0.5f), 1.2f);
  }
}

TEST_F(CollisionDebris, DustLivesShortAndGrowsFastForAHitOfOne) {
  CollisionDustSettings& k = EffectSettings::collisionDust;
  k.Lifetime = {0.5f, 2.5f};
  k.Grow = {1, 3};
  struct Case {
    float strength;
    float life, grow;
    uint32_t count;
  } cases[] = {
      {0.99f, 0, 0, 0},
      {1.0f, 0.5f, 3, 1},
      {1e6f, 2.5f, 1, 1},  // q near 1
      {2.0f, 0.5f + 2 * 0.00390625f, 3 - 2 * 0.00390625f, 1},
  };
  for (const Case& c : cases) {
    system->Reset();
    own->EmitCollisionDust({0, 0, 10}, {}, {0, 1, 0}, 1, c.strength);
    ASSERT_EQ(View0().billboardCount, c.count) << c.strength;
    // Below a strength of 1 there is no particle, so there is no record to read.
    if (!c.count) continue;
    const ParticleRecord& r = View0().front[0];
    // The record holds the rate of ageing, the inverse of the life in seconds. Life rises with
    // strength while growth falls: at 2 the life is 0.5 + 2/256 = 0.5078 s and the growth 3 -
    // 2/256 = 2.9922.
    EXPECT_NEAR(1 / r.ageRate, c.life, 1e-4f) << c.strength;
    EXPECT_EQ(r.grow, uint16_t(std::lround(c.grow * ParticleSystem::kTickLength * 4096))) << c.strength;
  }
}

TEST_F(CollisionDebris, AContactNoViewSeesThrowsNothing) {
  EffectSettings::streak.AmountScale = 1;
  EffectSettings::streak.MaxScratchIterations = 6;
  EffectSettings::debris.MinCount = 0;
  EffectSettings::debris.MaxCount = 5;
  EffectSettings::debris.CountPerHitVelocity = 1;
  // The view sees 100 m, so at 500 m the contact is out of range although its sliding speed and
  // hit would otherwise throw streaks and debris.
  body.SetPosition({0, 0, 500});
  contact.relativeVelocity = {6, 0, 0};
  Hit(5);
  // This is a copy of the generator's state, which DrawsSince steps forward until it matches the
  // live one. Zero draws means the visibility test comes before any random number is taken, so
  // unseen hits leave the sequence alone.
  const MersenneTwister before = PresentationRandom::Generator();
  own->EmitDebris(body, contact);
  EXPECT_EQ(DrawsSince(before), 0);
  EXPECT_EQ(Streaks() + Shards() + View0().billboardCount, 0u);
}

}  // namespace
}  // namespace vv::test
