// Explosions: the timed effect that gates them, the sound's hold-off, the
// particles, and the push of the bodies near the centre.

#include <gtest/gtest.h>

#include <cmath>

#include "../physics/PhysicsTestSupport.h"
#include "ParticleTestSupport.h"
#include "core/MersenneTwister.h"
#include "world/Blast.h"
#include "world/EffectSettings.h"
#include "world/EffectSounds.h"

namespace vv {
namespace {

// Sets off explosions with EmitBlast and checks its results: the timed effect slot, the sound
// request, the particles, the hook and the push on nearby bodies. The slot comes first, since
// without a free one the call returns false and none of the rest happens. The blast settings,
// `effectSounds` and `explosionHook` are globals, so the fixture resets the sounds before a test
// and puts the settings and the hook back after it.
class BlastTest : public test::ParticleSystemFixture {
 protected:
  void SetUp() override {
    ParticleSystemFixture::SetUp();
    saved = EffectSettings::blast;
    effectSounds.Reset();
    test::SeeFrom(*system, 0, {0, 0, -20});
  }
  void TearDown() override {
    EffectSettings::blast = saved;
    explosionHook = nullptr;
    // Members are destroyed in reverse order, so `boxes` would go before `world`. The bodies leave
    // the world here, while both still exist.
    for (auto& box : boxes) world.RemoveBody(box->body);
  }
  RigidBody& Box(const Vector3& at, float mass) {
    // Each box is allocated on its own, so its body keeps its address when the vector grows; the
    // world and the returned references depend on that.
    boxes.push_back(std::make_unique<test::BoxBody>(Vector3{0.5f, 0.5f, 0.5f}, at, mass));
    world.AddBody(boxes.back()->body);  // at rest until pushed
    return boxes.back()->body;
  }

  BlastSettings saved;
  PhysicsWorld world;
  std::vector<std::unique_ptr<test::BoxBody>> boxes;
};

TEST_F(BlastTest, WithoutApplyPhysicsAndThePhysicsSettingNothingMoves) {
  EffectSettings::blast.Physics = 0;
  RigidBody& body = Box({1, -1, 0}, 10);
  // Both the call's flag and the setting are off, yet the explosion itself still succeeds.
  ASSERT_TRUE(EmitBlast({0, 0, 0}, 5000, 10, false, system.get(), &world));
  EXPECT_EQ(body.linearVelocity, Vector3{});
  // The body is not woken either.
  EXPECT_FALSE(body.flags & kBodyEnabled);
  // Either asks for the push.
  ASSERT_TRUE(EmitBlast({0, 0, 0}, 5000, 10, true, system.get(), &world));
  EXPECT_GT(body.linearVelocity.Length(), 0.0f);
  EXPECT_TRUE(body.flags & kBodyEnabled);
}

TEST_F(BlastTest, TheLoweredCentrePushesAwayAndHarderNearerAtMostTwentyMetresASecond) {
  EffectSettings::blast.Physics = 1;
  // The centre is lowered by 2: these lie at the lowered centre, 3 m from
  // it and beyond the radius.
  RigidBody& at = Box({0, -2, 0}, 1);
  RigidBody& near = Box({3, -2, 0}, 1000);
  RigidBody& far = Box({0, -2, 11}, 1);
  // One metre off with a mass of 0.1, the formula would give (9 / 10)^2 x 5000 / 0.1 = 40500, so
  // this body shows the limit of 20.
  RigidBody& light = Box({0, -2, -1}, 0.1f);
  // Set beforehand so that the test can see the push clear it.
  at.flags |= kBodyTentativeWake;
  ASSERT_TRUE(EmitBlast({0, 0, 0}, 5000, 10, false, system.get(), &world));
  // At the centre: 20 along (0.05 s1, 0.2, 0.05 s2), mostly upwards.
  const Vector3 v = at.linearVelocity;
  EXPECT_NEAR(v.y, 4.0f, 1e-5f);
  EXPECT_LE(std::fabs(v.x), 1.0f);
  EXPECT_LE(std::fabs(v.z), 1.0f);
  // A light body near it gets 20, whatever the strength.
  EXPECT_NEAR(light.linearVelocity.z, -20.0f, 1e-4f);
  EXPECT_FALSE(at.flags & kBodyTentativeWake);
  EXPECT_TRUE(at.flags & kBodyEnabled);
  // ((10 - 3) / 10)^2 x 5000 / 1000 along +x.
  EXPECT_NEAR(near.linearVelocity.x, 0.49f * 5.0f, 1e-4f);
  EXPECT_NEAR(near.linearVelocity.y, 0.0f, 1e-5f);
  // At 11 m it is outside the radius of 10, so it is neither moved nor woken.
  EXPECT_EQ(far.linearVelocity, Vector3{});
  EXPECT_FALSE(far.flags & kBodyEnabled);
}

TEST_F(BlastTest, TwoExplosionsWithinTheHoldOffAskForTheSoundOnce) {
  ASSERT_TRUE(EmitBlast({1, 2, 3}, 5000, 5, false, system.get(), &world));
  EXPECT_TRUE(effectSounds.explosion.pending);
  // The sound is placed at the centre as given; only the push uses the lowered one.
  EXPECT_EQ(effectSounds.explosion.position, (Vector3{1, 2, 3}));
  EXPECT_EQ(effectSounds.explosion.volume, 1.0f);
  effectSounds.explosion.pending = false;  // played
  // The hold-off is 350 ms: at 349 the request is still refused, and one more is enough. The
  // refused explosion in between does not start it anew.
  effectSounds.Advance(349);
  ASSERT_TRUE(EmitBlast({4, 5, 6}, 5000, 5, false, system.get(), &world));
  EXPECT_FALSE(effectSounds.explosion.pending);
  effectSounds.Advance(1);
  ASSERT_TRUE(EmitBlast({4, 5, 6}, 5000, 5, false, system.get(), &world));
  EXPECT_TRUE(effectSounds.explosion.pending);
}

TEST_F(BlastTest, WithEveryTimedEffectTakenAnExplosionDoesNothing) {
  // Takes up every slot, so that EmitBlast cannot get one.
  for (int i = 0; i < ParticleSystem::kTimedEffectCount; ++i)
    ASSERT_NE(system->AddTimedEffect([](TimedEffect*) -> uint8_t { return 1; }, nullptr), nullptr);
  int hooked = 0;
  static int* counter = nullptr;
  // A lambda without captures cannot reach the local `hooked`, but it can use a static pointer to
  // it.
  counter = &hooked;
  explosionHook = [](const Vector3&, float) { ++*counter; };
  RigidBody& body = Box({1, -2, 0}, 10);
  // The push is asked for, so the body would move if the slot were tested too late.
  EXPECT_FALSE(EmitBlast({0, 0, 0}, 5000, 10, true, system.get(), &world));
  EXPECT_EQ(system->View(0).billboardCount, 0u);
  EXPECT_FALSE(effectSounds.explosion.pending);
  EXPECT_EQ(hooked, 0);
  EXPECT_EQ(body.linearVelocity, Vector3{});
}

TEST_F(BlastTest, TheBurstEmitsOnceAndTheSlotKeepsItsOwnCopyOfTheCentreFor300Ms) {
  int hooked = 0;
  static int* counter = nullptr;
  counter = &hooked;
  // Adding up the strength checks two things at once: a total of 5000 means one call, with the
  // strength unchanged.
  explosionHook = [](const Vector3&, float strength) { *counter += int(strength); };
  {
    // The centre of an object that goes at once.
    auto centre = std::make_unique<Vector3>(Vector3{0, 0, 10});
    ASSERT_TRUE(EmitBlast(*centre, 5000, 5, false, system.get(), &world));
  }
  EXPECT_EQ(hooked, 5000);
  const BlastSettings& k = EffectSettings::blast;
  const uint32_t burst = system->View(0).billboardCount;
  // The burst is the ring, one tick's worth of fire and the smoke, all emitted within the call.
  EXPECT_EQ(burst, uint32_t(k.NumRingParticles + k.NumFirePerTick + k.SmokeCount));
  const TimedEffect& slot = system->TimedEffectSlot(0);
  ASSERT_EQ(slot.callback, &BlastFollowUp);
  // Without a user pointer the slot cannot refer to the caller's vector, which is already gone
  // here.
  EXPECT_EQ(slot.user, nullptr);
  // It holds its slot for 300 ms and adds nothing meanwhile.
  for (int ms = 0; ms < 280; ms += 10) system->Update(10);
  EXPECT_TRUE(system->TimedEffectSlot(0).inUse);
  // At most, not exactly, the burst: particles may have died by now, but none may be added.
  EXPECT_LE(system->View(0).billboardCount, burst);
  for (int ms = 0; ms < 80; ms += 10) system->Update(10);
  EXPECT_FALSE(system->TimedEffectSlot(0).inUse);
}

TEST_F(BlastTest, AnExplosionNoViewSeesStillSoundsAndPushes) {
  // With a far distance of zero the view accepts no particle.
  system->MutableView(0).farSquared = 0;
  EffectSettings::blast.Physics = 1;
  // Two metres to the side at the lowered height, so the push is along +x.
  RigidBody& body = Box({2, -2, 0}, 10);
  ASSERT_TRUE(EmitBlast({0, 0, 0}, 5000, 10, false, system.get(), &world));
  EXPECT_EQ(system->View(0).billboardCount, 0u);
  EXPECT_TRUE(effectSounds.explosion.pending);
  EXPECT_GT(body.linearVelocity.x, 0.0f);
}

}  // namespace
}  // namespace vv
