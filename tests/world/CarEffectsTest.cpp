// The car's exhaust smoke, flames and burning, driven with their own pipe
// matrices, velocities and loads on a seeded presentation generator.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "CarEmitterTestSupport.h"
#include "core/MersenneTwister.h"
#include "core/PresentationRandom.h"
#include "core/PropertyDb.h"
#include "world/CarParticleEmitter.h"
#include "world/EffectSettings.h"
#include "world/ParticleEmitterFrame.h"
#include "world/ParticleSystem.h"

namespace vv {
namespace {

using test::CarEffectsTest;
using test::CarEffectsOwnSystemTest;

// Calls the emitter's exhaust, flame and burn functions directly and reads the resulting records
// back from view 0. `own` emits into the fixture's `system`, and its random draws come from
// PresentationRandom, apart from the program's generator. Several tests count those draws, because
// how many a call takes, and at which point it stops, is part of what is fixed here.
// EffectSettings is read at each call, so a test changes the settings first and then emits.
TEST_F(CarEffectsOwnSystemTest, ExhaustWithoutLoadSpawnsOnlyOnADrawOfZeroAndTakesOneDraw) {
  for (int i = 0; i < 500; ++i) {
    // A copy of the generator marks the point from which the draws are counted.
    const MersenneTwister before = PresentationRandom::Generator();
    own->EmitExhaust(pipe, 0.04f, {}, 0);
    ASSERT_EQ(DrawsSince(before), 1);
  }
  EXPECT_EQ(View0().billboardCount, 0u);
}

TEST_F(CarEffectsOwnSystemTest, ExhaustColourFollowsTheLoadWithinAByte) {
  EffectSettings::exhaust.Propability = 100;   // every call spawns
  EffectSettings::exhaust.MinAlpha = 0.8f;
  EffectSettings::exhaust.AddLoadAlpha = 0.5f;
  // The tint 102, 51, 204 is multiplied by 2 - load and alpha is 0.8 + 0.5 x load. Load 0.1 gives
  // a factor of 1.9, so 193.8, 96.9 and 387.6 become 194, 97 and 255; load 3 gives -1, which is
  // held at 0.
  struct Case {
    float load;
    uint8_t r, g, b, a;
  } cases[] = {
      {1, 102, 51, 204, 255},      // the plain tint; 0.8 + 0.5 above 1 is 255
      {0.5f, 153, 77, 255, 255},   // x 1.5, 306 held at 255
      {0.1f, 194, 97, 255, 217},   // 0.85 x 255 = 216.75
      {3, 0, 0, 0, 255},           // a factor below 0 gives black, not a wrap
  };
  for (const Case& c : cases) {
    // Empties the view, so that front[0] is this case's particle.
    system->Reset();
    own->EmitExhaust(pipe, 0.04f, {}, c.load);
    ASSERT_EQ(View0().billboardCount, 1u) << c.load;
    const uint32_t color = View0().front[0].color;
    EXPECT_EQ(Channel(color, 16), c.r) << c.load;
    EXPECT_EQ(Channel(color, 8), c.g) << c.load;
    EXPECT_EQ(Channel(color, 0), c.b) << c.load;
    EXPECT_EQ(Channel(color, 24), c.a) << c.load;
  }
}

TEST_F(CarEffectsOwnSystemTest, ExhaustLeavesBackwardsAlongThePipeFromItsOpening) {
  EffectSettings::exhaust.Propability = 100;
  // A pipe turned a quarter round y: its z axis points along world -x.
  pipe.SetRow(0, {0, 0, 1});
  pipe.SetRow(2, {-1, 0, 0});
  pipe.SetTranslation({2, 1, 6});
  const Vector3 carVelocity{0, 0, 3};
  const ExhaustSettings& k = EffectSettings::exhaust;
  std::set<std::pair<int, int>> cells;
  for (int i = 0; i < 64; ++i) {
    system->Reset();
    own->EmitExhaust(pipe, 0.04f, carVelocity, 0.5f);
    ASSERT_EQ(View0().billboardCount, 1u);
    const ParticleRecord& r = View0().front[0];
    // A record holds its velocity as the step per tick; dividing by the tick length gives it per
    // second.
    const Vector3 v = r.velocity * (1 / ParticleSystem::kTickLength);
    // Out along +x (the pipe's -z), at the car's own speed otherwise.
    EXPECT_NEAR(v.y, 0, 1e-4f);
    EXPECT_NEAR(v.z, 3, 1e-4f);
    EXPECT_GE(v.x, k.MinVelocity - 1e-4f);
    // The load of 0.5 passed above adds up to half of AddLoadVelocity.
    EXPECT_LE(v.x, k.MinVelocity + k.AddLoadVelocity * 0.5f + 1e-4f);
    // Emitted inside the opening, then advanced to the coming tick.
    const Vector3 emitted = r.position - v * system->TimeToTick();
    // The pipe's axis lies along x, so x is fixed at the opening and only y and z spread, by up to
    // the radius of 0.04.
    EXPECT_NEAR(emitted.x, 2, 1e-4f);
    EXPECT_LE(std::fabs(emitted.y - 1), 0.04f + 1e-5f);
    EXPECT_LE(std::fabs(emitted.z - 6), 0.04f + 1e-5f);
    EXPECT_EQ(r.cell[2] - r.cell[0], 2);
    EXPECT_EQ(r.cell[3] - r.cell[1], 2);
    cells.insert({r.cell[0], r.cell[1]});
    EXPECT_EQ(r.fadePeak, UnitByte(k.FadePeak));
    EXPECT_EQ(r.retention, UnitByte(k.Damping));
    EXPECT_LT(r.angle, 1024);
  }
  // Two columns and two rows of cells, each 2 by 2, starting at (4, 12). The 64 emissions are
  // there to meet all four.
  EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{4, 12}, {4, 14}, {6, 12}, {6, 14}}));
}

TEST_F(CarEffectsOwnSystemTest, AnExhaustNoViewSeesSpawnsNothingAfterTheSpawnAndSizeDraws) {
  EffectSettings::exhaust.Propability = 100;
  struct Case {
    const char* what;
    float farSquared, screenSizeFactor;
  } cases[] = {{"beyond the far distance", 16, 1000}, {"too small on screen", 1e4f, 1}};
  for (const Case& c : cases) {
    // Both limits are set in each case, so that nothing is left over from the case before. The
    // distance is squared: 16 stands for 4.
    system->MutableView(0).farSquared = c.farSquared;
    system->MutableView(0).screenSizeFactor = c.screenSizeFactor;
    const MersenneTwister before = PresentationRandom::Generator();
    own->EmitExhaust(pipe, 0.04f, {}, 1);
    // The size is drawn before the views are asked, because the second case depends on it. With no
    // view left, the remaining draws are not made.
    EXPECT_EQ(DrawsSince(before), 2) << c.what;
    EXPECT_EQ(View0().billboardCount, 0u) << c.what;
  }
}

TEST_F(CarEffectsOwnSystemTest, EveryViewThatSeesTheExhaustGetsItsCopyEvenBesideAFullOne) {
  EffectSettings::exhaust.Propability = 100;
  system->SetViewportCount(2);
  See(0, {0, 0, 0});
  See(1, {0, 0, 10});
  own->EmitExhaust(pipe, 0.04f, {}, 1);
  EXPECT_EQ(system->View(0).billboardCount, 1u);
  ASSERT_EQ(system->View(1).billboardCount, 1u);
  // The whole records match byte for byte, so the particle is drawn once and copied, not drawn
  // anew for each view.
  EXPECT_EQ(std::memcmp(&system->View(0).front[0], &system->View(1).front[0], sizeof(ParticleRecord)), 0);

  // View 0 full: view 1 still gets the next one.
  system->MutableView(0).billboardCount = system->View(0).billboardCapacity;
  own->EmitExhaust(pipe, 0.04f, {}, 1);
  EXPECT_EQ(system->View(0).billboardCount, system->View(0).billboardCapacity);
  EXPECT_EQ(system->View(1).billboardCount, 2u);
}

TEST_F(CarEffectsOwnSystemTest, EmittingNeverMovesTheProgramGenerator) {
  EffectSettings::exhaust.Propability = 100;
  MersenneTwister::Program().Seed(3);
  // A twin with the same seed: its next number equals the program generator's only if nobody drew
  // from that one in between.
  MersenneTwister expected;
  expected.Seed(3);
  for (int i = 0; i < 20; ++i) {
    own->EmitExhaust(pipe, 0.04f, {1, 0, 0}, 0.7f);
    // The last argument alternates between 0, backfire, and 1, nitro, so both kinds are covered.
    own->EmitBackFire(pipe, 0.04f, {}, i & 1);
    own->EmitJet(pipe, 0.04f, 0.5f, {});
    own->EmitBurn({0, 0, 5}, {0, 0, 5}, {}, 0.3f, 1);
  }
  // Makes sure that plenty was emitted; otherwise the comparison below would prove nothing.
  EXPECT_GT(View0().billboardCount, 60u);
  EXPECT_EQ(MersenneTwister::Program().Next(), expected.Next());
}

TEST_F(CarEffectsOwnSystemTest, WithoutAParticleSystemNothingIsDrawnOrEmitted) {
  // The program-wide system is not made in this test program.
  ASSERT_EQ(ParticleSystem::Instance(), nullptr);
  const MersenneTwister before = PresentationRandom::Generator();
  // `emitter`, unlike `own`, depends on the program-wide system, which is null here.
  emitter.EmitExhaust(pipe, 0.04f, {}, 1);
  emitter.EmitBurn({0, 0, 5}, {0, 0, 5}, {}, 0.3f, 1);
  // The system is checked before the first draw, so even the generator stays untouched.
  EXPECT_EQ(DrawsSince(before), 0);
}

// Flames.

TEST_F(CarEffectsOwnSystemTest, FlamesOfACallShareTheirSizeDriftUpwardsAndUseTheirRow) {
  struct Case {
    const char* what;
    int kind;   // 0 backfire, 1 nitro, 2 jet
    int row;
  } cases[] = {{"backfire", 0, 8}, {"nitro", 1, 9}, {"jet", 2, 9}};
  for (const Case& c : cases) {
    // A reference into the global settings: the changes below are what the emitter then reads.
    // Kinds 0 and 1 index backFire, and 2 has settings of its own.
    FlameSettings& k = c.kind == 2 ? EffectSettings::jet : EffectSettings::backFire[c.kind];
    k.Count = 40;
    k.MinTurbulence = 2;
    system->Reset();
    if (c.kind == 2)
      own->EmitJet(pipe, 0.04f, 1, {});
    else
      own->EmitBackFire(pipe, 0.04f, {}, c.kind);
    const std::vector<ParticleRecord> flames = Billboards();
    ASSERT_EQ(flames.size(), 40u) << c.what;
    // A record's size has already grown for the part of the tick that has passed; this takes the
    // growth off again. `grow` counts in 1/4096: a grow of 2048 at a tick fraction of 0.5 has
    // added 0.25.
    const auto startSize = [&](const ParticleRecord& r) { return r.size - float(r.grow) / 4096 * system->TickFraction(); };
    std::set<int> lefts;
    for (const ParticleRecord& r : flames) {
      EXPECT_NEAR(startSize(r), startSize(flames[0]), 1e-6f) << c.what;
      EXPECT_GE(startSize(r), k.Size.min - 1e-6f);
      EXPECT_LE(startSize(r), k.Size.max + 1e-6f);
      // No component may be negative, so the turbulence does not pull towards -x or -z either.
      EXPECT_GE(r.acceleration.x, 0) << c.what;
      EXPECT_GE(r.acceleration.y, 0) << c.what;
      EXPECT_GE(r.acceleration.z, 0) << c.what;
      EXPECT_EQ(r.cell[1], c.row) << c.what;
      EXPECT_EQ(r.cell[3], c.row + 1) << c.what;
      EXPECT_EQ(r.cell[2], r.cell[0] + 1);
      lefts.insert(r.cell[0]);
      EXPECT_EQ(r.color, 0xFF6633CCu) << c.what;   // the tint, opaque
    }
    // Flame cells are one wide, and 40 flames are enough to meet both columns.
    EXPECT_EQ(lefts, (std::set<int>{4, 5})) << c.what;
    // Different growth: only the start size is shared.
    EXPECT_NE(flames[0].grow, flames[1].grow);
  }
}

TEST_F(CarEffectsOwnSystemTest, AFlameCountOfZeroSpawnsNothingButTakesTheSizeDraw) {
  // A negative count must act like zero, not run on as a huge unsigned one.
  for (int count : {0, -3}) {
    EffectSettings::backFire[0].Count = count;
    const MersenneTwister before = PresentationRandom::Generator();
    own->EmitBackFire(pipe, 0.04f, {}, 0);
    // The size belongs to the whole call and is drawn before the flames are counted out.
    EXPECT_EQ(DrawsSince(before), 1) << count;
    EXPECT_EQ(View0().billboardCount, 0u);
  }
}

TEST_F(CarEffectsOwnSystemTest, AJetThrustAboveOneActsAsOneAndScalesLifeAndGrowBelowIt) {
  // Seeding anew before each jet gives every thrust the same draws, so the records can be compared
  // one by one.
  const auto jet = [&](float thrust) {
    system->Reset();
    PresentationRandom::Generator().Seed(5);
    own->EmitJet(pipe, 0.04f, thrust, {1, 2, 3});
    return Billboards();
  };
  const std::vector<ParticleRecord> one = jet(1), more = jet(1.4375f), half = jet(0.5f);
  ASSERT_EQ(one.size(), size_t(EffectSettings::jet.Count));
  ASSERT_EQ(more.size(), one.size());
  // Byte equality shows that the excess thrust is dropped before it reaches any field.
  EXPECT_EQ(std::memcmp(one.data(), more.data(), one.size() * sizeof(ParticleRecord)), 0);
  for (size_t i = 0; i < one.size(); ++i) {
    // The same draws, half the life and (near enough) half the grow.
    EXPECT_NEAR(half[i].ageRate, one[i].ageRate * 2, one[i].ageRate * 1e-5f);
    // `grow` is stored as a whole number, so halving it may be off by up to one step.
    EXPECT_NEAR(float(half[i].grow), float(one[i].grow) / 2, 1.0f);
    // Thrust leaves the position alone.
    EXPECT_EQ(half[i].position, one[i].position);
  }
}

// Burning.

class BurnTest : public CarEffectsOwnSystemTest {
 protected:
  // Takes the random part out of the amount and sets the speed terms to known values; each test
  // then sets those it checks. This follows the base SetUp, so that the values here are the ones
  // that stand.
  void SetUp() override {
    CarEffectsOwnSystemTest::SetUp();
    BurnSettings& k = EffectSettings::burn;
    k.AmountRandomize = 0;
    // One iteration each, so a call adds at most one smoke and one fire particle.
    k.SmokeIterations = 1;
    k.FireIterations = 1;
    k.SmokeSpeedFade = k.SmokeSpeedLife = k.SmokeSpeedQuicken = 0;
    k.FireSpeedFade = k.FireSpeedLife = k.FireSpeedQuicken = 0;
  }
  void Burn(float amount, const Vector3& velocity = {}) { own->EmitBurn({0, 0, 5}, {0, 0, 5}, velocity, 0.3f, amount); }
  // Fire cells begin at column 8 and smoke uses columns 4 and 6, so the left edge alone tells them
  // apart.
  static bool IsFire(const ParticleRecord& r) { return r.cell[0] >= 8; }
};

TEST_F(BurnTest, TheSpeedTermsRampLinearlyInTheSquaredSpeed) {
  BurnSettings& k = EffectSettings::burn;
  k.FireStartThreshold = 2;   // smoke only
  k.SmokeAlpha = {1, 1};
  k.SmokeSpeedFade = 1;       // alpha byte = 255 x (1 - f)
  k.SmokeSpeedFalloff = {5, 20};
  // f = (speed^2 - 25) / (400 - 25), held between 0 and 1. The two square roots are the speeds
  // where f is 0.25 and 0.5: 255 x 0.75 = 191.25 gives 191, and 255 x 0.5 = 127.5 gives 128. A
  // ramp in the plain speed would miss both.
  struct Case {
    float speed;
    int alpha;
  } cases[] = {{0, 255}, {5, 255}, {std::sqrt(25 + 0.25f * 375), 191}, {std::sqrt(25 + 0.5f * 375), 128},
               {20, 0}, {35, 0}};
  for (const Case& c : cases) {
    system->Reset();
    Burn(1, {0, 0, c.speed});
    ASSERT_EQ(View0().billboardCount, 1u) << c.speed;
    // 127.5 lies right between two bytes, and the square root may tip it either way, so only that
    // case has a margin of one.
    EXPECT_NEAR(int(View0().front[0].color >> 24), c.alpha, c.alpha == 128 ? 1 : 0) << c.speed;
  }
}

TEST_F(BurnTest, NoAmountWithoutRandomisingNeverBurns) {
  EffectSettings::burn.FireStartThreshold = 0;
  // With the fire threshold at 0 as well, this shows that an amount of zero does not count as
  // having reached it.
  for (int i = 0; i < 300; ++i) Burn(0, {0, 0, 3});
  EXPECT_EQ(View0().billboardCount, 0u);
  // Randomised, it smokes now and then.
  EffectSettings::burn.AmountRandomize = 0.5f;
  EffectSettings::burn.FireStartThreshold = 2;
  for (int i = 0; i < 300; ++i) Burn(0);
  EXPECT_GT(View0().billboardCount, 0u);
  // Fewer than half of the 300 calls may smoke: the random part lifts an amount of zero only a
  // little.
  EXPECT_LT(View0().billboardCount, 150u);
}

TEST_F(BurnTest, SmokeAndFireAreDecidedApartWithTheirOwnFadePeaks) {
  // An amount of 0.9 is above this threshold, so fire is certain, while smoke still depends on a
  // draw that succeeds about nine times in ten.
  EffectSettings::burn.FireStartThreshold = 0.5f;
  int fireAlone = 0, both = 0;
  for (int i = 0; i < 200; ++i) {
    system->Reset();
    Burn(0.9f);
    const std::vector<ParticleRecord> burnt = Billboards();
    int fires = 0;
    for (const ParticleRecord& r : burnt) {
      fires += IsFire(r);
      EXPECT_EQ(r.fadePeak, IsFire(r) ? 12 : 127);
      EXPECT_EQ(r.retention, 255);
      if (IsFire(r)) {
        EXPECT_EQ(r.color & 0xFFFFFF, 0xFFFFFFu);   // white, not tinted
        EXPECT_EQ(r.cell[1], 2);
      } else {
        EXPECT_TRUE(r.cell[1] == 0 || r.cell[1] == 2);
        EXPECT_TRUE(r.cell[0] == 4 || r.cell[0] == 6);
      }
    }
    ASSERT_EQ(fires, 1);   // above the threshold: every call burns
    // One fire is already assured, so a single particle means that the smoke draw failed, and two
    // mean that both came.
    fireAlone += burnt.size() == 1;
    both += burnt.size() == 2;
  }
  EXPECT_GT(fireAlone, 5);   // the smoke draw failed about one call in ten
  EXPECT_GT(both, 150);
}

TEST_F(BurnTest, ABrightToneOrAlphaIsHeldAt255) {
  BurnSettings& k = EffectSettings::burn;
  k.FireStartThreshold = 2;
  k.SmokeToneRange = {2, 2};
  k.SmokeAlpha = {1.5f, 1.5f};
  Burn(1);
  ASSERT_EQ(View0().billboardCount, 1u);
  EXPECT_EQ(View0().front[0].color, 0xFFCC66FFu);   // 204, 102, 408 held at 255

  // The fire's alpha too.
  system->Reset();
  // The threshold now lets fire through, and no smoke iterations leave the fire as the only
  // particle.
  k.FireStartThreshold = 0;
  k.SmokeIterations = 0;
  k.FireAlpha = {3, 3};
  Burn(1);
  ASSERT_EQ(View0().billboardCount, 1u);
  EXPECT_EQ(View0().front[0].color, 0xFFFFFFFFu);
}

TEST_F(BurnTest, AStandingCarGetsThePlainLivesAndAFastOneTheFullSpeedTerms) {
  BurnSettings& k = EffectSettings::burn;
  k.FireStartThreshold = 0;
  // A range with equal ends leaves nothing to chance, so the lives and the upward speed can be
  // compared exactly.
  k.SmokeLife = {2, 2};
  k.FireLife = {1, 1};
  k.SmokeSpeedLife = 0.5f;
  k.FireSpeedLife = 0.25f;
  k.FireUpVelocity = {2, 2};
  k.FireSpeedQuicken = 1;
  k.SmokeSpeedFalloff = {5, 20};
  // Speed 25 is beyond the falloff's end at 20, so the terms apply in full: smoke life 2 x 0.5 =
  // 1, fire life 1 x 0.25 = 0.25, and upward speed 2 x (1 + 1) = 4.
  struct Case {
    float speed, smokeLife, fireLife, fireUp;
  } cases[] = {{0, 2, 1, 2}, {25, 1, 0.25f, 4}};
  for (const Case& c : cases) {
    system->Reset();
    Burn(1, {0, 0, c.speed});
    ASSERT_EQ(View0().billboardCount, 2u);
    for (const ParticleRecord& r : Billboards()) {
      if (IsFire(r)) {
        EXPECT_FLOAT_EQ(1 / r.ageRate, c.fireLife) << c.speed;
        // The car moves along z only, so y holds just the fire's own rise, again as a step per
        // tick.
        EXPECT_FLOAT_EQ(r.velocity.y / ParticleSystem::kTickLength, c.fireUp) << c.speed;
      } else {
        EXPECT_FLOAT_EQ(1 / r.ageRate, c.smokeLife) << c.speed;
      }
    }
  }
}

}  // namespace
}  // namespace vv
