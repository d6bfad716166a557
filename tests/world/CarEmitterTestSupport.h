#pragma once

// What the tests of the car's particle effects share: a particle system of
// their own with the demo database's settings, a view that sees everything
// near the origin, a tint whose bytes show every factor, a seeded
// presentation generator, and the settings blocks put back as read.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ParticleTestSupport.h"
#include "core/MersenneTwister.h"
#include "core/PresentationRandom.h"
#include "world/CarParticleEmitter.h"
#include "world/EffectSettings.h"
#include "world/ParticleSystem.h"

namespace vv::test {

// The blocks the car's emitters read; they share storage with the
// database's tables, so tests that change them put them back.
struct EffectBlocks {
  ExhaustSettings exhaust;
  FlameSettings backFire[2], jet;
  BurnSettings burn;
  TireEffectSettings tire[5];
  BodyEffectSettings body[5];
  DebrisSettings debris, spark;
  StreakSettings streak;
  CollisionDustSettings collisionDust;
  GlassSettings glass[3];

  void Take() { Copy(true); }
  void Restore() { Copy(false); }

 private:
  template <class T>
  static void Move(bool take, T& mine, T& theirs) {
    if (take) mine = theirs;
    else theirs = mine;
  }
  void Copy(bool take) {
    using E = EffectSettings;
    Move(take, exhaust, E::exhaust);
    Move(take, jet, E::jet);
    Move(take, burn, E::burn);
    Move(take, debris, E::debris);
    Move(take, spark, E::spark);
    Move(take, streak, E::streak);
    Move(take, collisionDust, E::collisionDust);
    for (int i = 0; i < 2; ++i) Move(take, backFire[i], E::backFire[i]);
    for (int i = 0; i < 5; ++i) Move(take, tire[i], E::tire[i]), Move(take, body[i], E::body[i]);
    for (int i = 0; i < 3; ++i) Move(take, glass[i], E::glass[i]);
  }
};

class CarEffectsTest : public test::ParticleSystemFixture {
 protected:
  void SetUp() override {
    ParticleSystemFixture::SetUp();
    saved.Take();
    // A tint whose bytes show every factor: 102, 51, 204.
    system->SetAmbientColor(0.4f, 0.2f, 0.8f, 1);
    See(0, {0, 0, 0});
    PresentationRandom::Generator().Seed(11);
    // The pipe 5 m ahead, its gas leaving along -z.
    pipe.SetTranslation({0, 0, 5});
  }
  void TearDown() override {
    // The blocks share storage with the database tables: leave them as read.
    saved.Restore();
  }

  // A view whose camera sees anything within 100 m that is not tiny.
  void See(int view, const Vector3& camera) {
    ParticleView& v = system->MutableView(view);
    v.cameraPosition = camera;
    v.farSquared = 100 * 100;
    v.screenSizeFactor = 1000;
  }

  const ParticleView& View0() const { return system->View(0); }
  std::vector<ParticleRecord> Billboards(int view = 0) const {
    const ParticleView& v = system->View(view);
    return {v.front, v.front + v.billboardCount};
  }

  // How many words the presentation generator moved on since `before`.
  static int DrawsSince(const MersenneTwister& before) {
    MersenneTwister probe = before;
    for (int n = 0; n < 1000; ++n) {
      MersenneTwister a = probe, b = PresentationRandom::Generator();
      if (a.Next() == b.Next() && a.Next() == b.Next() && a.Next() == b.Next()) return n;
      probe.Next();
    }
    return -1;
  }

  static uint8_t Channel(uint32_t color, int shift) { return uint8_t(color >> shift); }

  CarParticleEmitter emitter{nullptr};
  Matrix4 pipe;
  EffectBlocks saved;
};

// The emitter bound to the test's own particle system.
class CarEffectsOwnSystemTest : public CarEffectsTest {
 protected:
  void SetUp() override {
    CarEffectsTest::SetUp();
    own = std::make_unique<CarParticleEmitter>(system.get());
  }
  std::unique_ptr<CarParticleEmitter> own;
};

}  // namespace vv::test
