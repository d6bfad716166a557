// A thrown driver's segments in the water plane y = 0: lift by the share
// under water, drag along the motion, spin damped, and the splash.

#include <gtest/gtest.h>

#include "../physics/PhysicsTestSupport.h"
#include "ParticleTestSupport.h"
#include "world/EffectSounds.h"
#include "world/RagdollWater.h"

namespace vv {
namespace {

class RagdollWaterTest : public test::ParticleSystemFixture {
 protected:
  void SetUp() override {
    ParticleSystemFixture::SetUp();
    effectSounds = EffectSounds();
    test::SeeFrom(*particles, 0, {0, 0, -10});
  }
  // A 0.2 x 0.4 x 0.2 segment of 5 kg with its origin at `y`.
  test::BoxBody& Segment(float y, const Vector3& velocity = {}) {
    segment = std::make_unique<test::BoxBody>(Vector3{0.1f, 0.2f, 0.1f}, Vector3{0, y, 0}, 5.0f);
    segment->body.linearVelocity = velocity;
    segment->body.angularVelocity = {1, 2, 3};
    return *segment;
  }
  std::unique_ptr<test::BoxBody> segment;
  // Acquired so that the splash has the program's particle system.
  Acquired<ParticleSystem> particles;
};

TEST_F(RagdollWaterTest, NothingWithoutAWaterPlaneOrAboveTheReachOrOnTheSurface) {
  RigidBody& deep = Segment(-1).body;
  EXPECT_FALSE(ApplyRagdollWaterForces(deep, false));
  EXPECT_EQ(deep.force, Vector3{});
  // The reach is 0.2: an origin at 0.2 is out, even with the box moved down.
  test::BoxBody& high = Segment(0.2f);
  high.shape.box.centre = {0, -0.5f, 0};
  EXPECT_FALSE(ApplyRagdollWaterForces(high.body, true));
  // Lying on the surface: the lowest samples at exactly 0.
  RigidBody& lying = Segment(0.19999999f).body;
  lying.SetPosition({0, 0.2f, 0});
  EXPECT_FALSE(ApplyRagdollWaterForces(lying, true));
  EXPECT_EQ(lying.force, Vector3{});
  EXPECT_EQ(lying.angularVelocity, (Vector3{1, 2, 3}));
}

TEST_F(RagdollWaterTest, FullySubmergedAtRestItIsLiftedByItsWeightTimesBuoyancyAndItsSpinDamped) {
  RigidBody& body = Segment(-1).body;
  const float buoyancy = RagdollWater().Buoyancy;
  EXPECT_TRUE(ApplyRagdollWaterForces(body, true));
  EXPECT_NEAR(body.force.y, 5.0f * 9.81f * buoyancy, 1e-3f);
  EXPECT_NEAR(body.force.x, 0.0f, 1e-6f);
  EXPECT_NEAR(body.torque.Length(), 0.0f, 1e-4f);
  EXPECT_NEAR(body.angularVelocity.z, 3.0f * 0.995f, 1e-6f);
}

TEST_F(RagdollWaterTest, HalfUnderItGetsHalfTheLiftAndMovingDrag) {
  RigidBody& body = Segment(0.0f, {2, 0, 0}).body;
  const RagdollWaterSettings& k = RagdollWater();
  EXPECT_TRUE(ApplyRagdollWaterForces(body, true));
  // Two of the four sample planes along y are below 0.
  EXPECT_NEAR(body.force.y, 5.0f * 9.81f * 0.5f * k.Buoyancy, 1e-3f);
  // Along x: the y-z face, 4 x 0.2 x 0.1, times 4 x 250, times half.
  EXPECT_NEAR(body.force.x, -0.08f * 4.0f * 250.0f * 0.5f * k.WaterDrag, 1e-2f);
}

TEST_F(RagdollWaterTest, ItSplashesOnlyJustThroughTheSurfaceAndFastEnough) {
  struct Case {
    float y, vy;
    bool splashes;
  } cases[] = {{-0.05f, -5, true}, {-0.2f, -5, false}, {-0.001f, -0.09f, false}, {-0.05f, 5, false}};
  for (const Case& c : cases) {
    effectSounds = EffectSounds();
    const uint32_t before = particles->View(0).billboardCount;
    RigidBody& body = Segment(c.y, {0, c.vy, 0}).body;
    EXPECT_TRUE(ApplyRagdollWaterForces(body, true));
    EXPECT_EQ(effectSounds.splash.pending != 0, c.splashes) << c.y << " " << c.vy;
    EXPECT_EQ(particles->View(0).billboardCount > before, c.splashes) << c.y << " " << c.vy;
  }
}

}  // namespace
}  // namespace vv
