// Spray thrown up by a car's wheels and body by the surface's effect bits,
// on a seeded presentation generator: the kinds each source throws, the
// wheels' chance from their state, the body's gate, the colour rule with
// water's white and the light under the car, and the cells of each kind.

#include <gtest/gtest.h>

#include <vector>

#include "CarEmitterTestSupport.h"
#include "car/TireEffectRecord.h"
#include "car/VisualLink.h"
#include "physics/CarContact.h"
#include "physics/RigidBody.h"
#include "world/ParticleEmitterFrame.h"

namespace vv::test {
namespace {

class SurfaceSpray : public CarEffectsOwnSystemTest {
 protected:
  void SetUp() override {
    CarEffectsOwnSystemTest::SetUp();
    body.SetPosition({0, 0, 10});
    body.linearVelocity = {0, 0, 10};
    body.inverseMass = 0.001f;
    for (int k = 0; k < 5; ++k) {
      // Every wheel kind fires on speed alone, every body kind on any hit.
      TireEffectSettings& t = EffectSettings::tire[k];
      t = {};
      t.PropabilityFromState[0] = 1;
      t.PropabilityRange = {0, 1};
      t.MasterPropability = 2;
      t.Size = {0.2f, 0.2f};
      t.Lifetime = {1, 1};
      t.Alpha = 0.5f;
      BodyEffectSettings& b = EffectSettings::body[k];
      b = {};
      b.Enabled = 1;
      b.MinEmitAtSpeed = -1;
      b.Propability = 1;
      b.Size = {0.2f, 0.2f};
      b.Lifetime = {1, 1};
      b.Alpha = 0.5f;
    }
    for (int w = 0; w < 4; ++w) {
      wheels[w].position = {w == 0 || w == 3 ? 0.8f : -0.8f, -0.3f, w < 2 ? 1.3f : -1.3f};
      wheels[w].normal = {0, 1, 0};
      wheels[w].side = w == 0 || w == 3 ? -1.0f : 1.0f;
      wheels[w].link = &light;
    }
    contact.localPosition = {0, -0.5f, 2};
    contact.impulse = 5000;
  }
  // The kinds of the billboards emitted, read back from their cells.
  static int KindOfCell(const ParticleRecord& r) {
    const int w = r.cell[2] - r.cell[0], left = r.cell[0];
    if (w == 4) return kEffectWater;
    if (w == 2) return left >= 8 ? kEffectTireSmoke : kEffectDirt;
    return left >= 10 ? kEffectDust : kEffectSurfaceDebris;
  }
  std::vector<int> Kinds() const {
    std::vector<int> kinds;
    for (const ParticleRecord& r : Billboards()) kinds.push_back(KindOfCell(r));
    return kinds;
  }
  void Tire(int32_t flags) {
    wheels[0].flags = flags;
    own->EmitTire(body, wheels, 4);
  }

  RigidBody body;
  TireEffectRecord wheels[4];
  VisualLink light;
  CarContact contact;
};

TEST_F(SurfaceSpray, EffectOneGivesAWheelOnlyDustAndABodyDustAndSurfaceDebris) {
  Tire(RoadEffectFlags(1));
  EXPECT_EQ(Kinds(), (std::vector<int>{kEffectDust}));
  system->Reset();
  own->EmitBody(body, contact, RoadEffectFlags(1), &light);
  EXPECT_EQ(Kinds(), (std::vector<int>{kEffectDust, kEffectSurfaceDebris}));
  system->Reset();
  Tire(kTireDust | kTireDirt | kTireSmoke | kTireSurfaceDebris | kTireWater);
  EXPECT_EQ(Kinds(), (std::vector<int>{kEffectDust, kEffectDirt, kEffectTireSmoke, kEffectWater}));
}

TEST_F(SurfaceSpray, TheWheelsChanceWeighsItsStateWithinTheRange) {
  TireEffectSettings k;
  k.PropabilityFromState[0] = 0.1f;  // speed
  k.PropabilityFromState[1] = 1;     // skid across
  k.PropabilityFromState[2] = 0.5f;  // skid along
  k.PropabilityFromState[3] = 2;     // combined slip
  struct Case {
    EffectRange range;
    float state[4];
    float chance;  // below 0: skipped
  } cases[] = {
      {{0, 10}, {10, 1, 2, 1}, 0.5f},
      {{0, 2}, {10, 1, 2, 1}, 1.0f},      // held at 1
      {{6, 10}, {10, 1, 2, 1}, -0.25f},   // below the range
      {{5, 5}, {10, 1, 2, 1}, -1.0f},     // a threshold met exactly: skipped
      {{5, 5}, {10, 1, 2, 1.01f}, 1.0f},  // above it: always
      {{7, 7}, {0, 0, 0, 0}, -1.0f},
  };
  for (const Case& c : cases) {
    k.PropabilityRange = c.range;
    const float p = TireSprayChance(k, c.state);
    if (c.chance < 0) EXPECT_LT(p, 0.0f) << c.range.min;
    else EXPECT_FLOAT_EQ(p, c.chance) << c.range.min;
  }
}

TEST_F(SurfaceSpray, AChanceOfZeroAlmostNeverSprays) {
  EffectSettings::tire[kEffectDust].PropabilityRange = {10, 20};  // speed 10: p = 0
  for (int i = 0; i < 300; ++i) Tire(kTireDust);
  EXPECT_EQ(View0().billboardCount, 0u);
  EffectSettings::tire[kEffectDust].MasterPropability = 0;  // never, whatever the chance
  EffectSettings::tire[kEffectDust].PropabilityRange = {0, 1};
  for (int i = 0; i < 300; ++i) Tire(kTireDust);
  EXPECT_EQ(View0().billboardCount, 0u);
}

TEST_F(SurfaceSpray, RecordsWithoutFlagsCostNothing) {
  const MersenneTwister before = PresentationRandom::Generator();
  EXPECT_TRUE(own->ShowsTireEffects(body));
  own->EmitTire(body, wheels, 4);
  EXPECT_EQ(DrawsSince(before), 0);
  EXPECT_EQ(View0().billboardCount, 0u);
  // Nor does a car no view sees, and the car is told so before it looks.
  wheels[1].flags = kTireDust;
  body.SetPosition({0, 0, 500});
  EXPECT_FALSE(own->ShowsTireEffects(body));
  own->EmitTire(body, wheels, 4);
  EXPECT_EQ(DrawsSince(before), 0);
}

TEST_F(SurfaceSpray, WaterStartsWhiteAndTheLightUnderTheCarDarkensTheSpray) {
  EffectSettings::tire[kEffectWater].Alpha = 3.0f;  // above 1: 255, not a wrapped byte
  struct Case {
    int32_t flags;
    uint8_t light;
    uint8_t r, g, b, a;
  } cases[] = {
      {kTireWater, 255, 255, 255, 255, 255},
      {kTireWater, 0, 77, 77, 77, 255},    // 30 % of white
      {kTireDust, 255, 102, 51, 204, 128},  // the tint; alpha 1 x 0.5 x 255
      {kTireDust, 0, 31, 15, 61, 128},      // 30 % of the tint
  };
  for (const Case& c : cases) {
    system->Reset();
    light.sun = c.light;
    Tire(c.flags);
    ASSERT_EQ(View0().billboardCount, 1u);
    const uint32_t color = View0().front[0].color;
    EXPECT_EQ(Channel(color, 16), c.r) << c.flags << " " << int(c.light);
    EXPECT_EQ(Channel(color, 8), c.g);
    EXPECT_EQ(Channel(color, 0), c.b);
    EXPECT_EQ(Channel(color, 24), c.a);
  }
}

TEST_F(SurfaceSpray, AWheelsSprayRisesFromItsTireAndFollowsTheCar) {
  TireEffectSettings& k = EffectSettings::tire[kEffectDirt];
  k.FollowLinear = {1, 1};
  k.UpGainConstant = {2, 2};
  k.StartAngle = {90, 90};
  Tire(kTireDirt);
  ASSERT_EQ(View0().billboardCount, 1u);
  const ParticleRecord& r = View0().front[0];
  // Emitted 0.2 above the wheel (within 0.05 across), moving with the car
  // and 2 m/s up along the normal.
  const float ttt = system->TimeToTick();
  EXPECT_NEAR(r.position.x, 0.8f, 0.05f + 1e-4f);
  EXPECT_NEAR(r.position.y, -0.1f + 2 * ttt, 1e-4f);
  EXPECT_NEAR(r.position.z, 11.3f + 10 * ttt, 1e-4f);
  EXPECT_NEAR(r.velocity.y, 2 * ParticleSystem::kTickLength, 1e-5f);
  EXPECT_NEAR(r.velocity.z, 10 * ParticleSystem::kTickLength, 1e-5f);
  EXPECT_EQ(r.angle, 256);
  EXPECT_EQ(r.retention, 255);
}

TEST_F(SurfaceSpray, TheBodyGateNeedsItsKindEnabledAndSpeedOrHit) {
  struct Case {
    const char* what;
    int32_t enabled;
    float minSpeed, speed, impulse;
    bool emits;
  } cases[] = {
      {"disabled", 0, -1, 10, 5000, false},
      {"fast enough", 1, 5, 10, 0, true},
      {"hit hard enough", 1, 5, 0, 6000, true},  // H = 6
      {"neither", 1, 5, 4, 4000, false},
  };
  for (const Case& c : cases) {
    system->Reset();
    BodyEffectSettings& b = EffectSettings::body[kEffectDirt];
    b.Enabled = c.enabled;
    b.MinEmitAtSpeed = c.minSpeed;
    body.linearVelocity = {0, 0, c.speed};
    contact.impulse = c.impulse;
    own->EmitBody(body, contact, kTireDirt, &light);
    EXPECT_EQ(View0().billboardCount, c.emits ? 1u : 0u) << c.what;
  }
}

}  // namespace
}  // namespace vv::test
