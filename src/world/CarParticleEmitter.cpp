/*
 * Builds the particles of a car's exhaust smoke, backfire, jet flames and burning, one call at a
 * time. An emit call resolves the particle system, tests the views against a size, and only then
 * fills a motion, has FillBillboard turn it into a record, sets cell, colour, fade and retention
 * on the record and hands it to Emit with the visible views. The backfire and the jet share
 * EmitFlames and differ in settings block, thrust and cell row. Blasts are passed straight on to
 * the free function of the same name.
 */
#include "world/CarParticleEmitter.h"

#include <algorithm>
#include <cmath>

#include "physics/RigidBody.h"
#include "world/Blast.h"
#include "world/EffectSettings.h"
#include "world/ParticleEmitterFrame.h"
#include "world/ParticleSystem.h"

namespace vv {

namespace {

float U() { return DrawUnit(); }
float S() { return DrawSigned(); }
uint32_t Bits() { return DrawBits(); }
uint32_t Byte(float value) { return ColorByte(value); }

// A random point of the pipe's square opening, in the world.
Vector3 OpeningPoint(const Matrix4& pipe, float spread) {
  const float x = spread * S();
  const float y = spread * S();
  return pipe.TransformPoint({x, y, 0});
}

// The flames of EmitBackFire and EmitJet: `thrust` scales the life and grow
// ranges (1 for the backfire and nitro).
void EmitFlames(ParticleSystem& system, const FlameSettings& k, const Matrix4& pipe, float spread,
                const Vector3& velocity, float thrust, uint8_t cellTop) {
  // One size is drawn before the view test and shared by the whole burst, so the test covers each
  // flame with the size it really has.
  const float size = RandomIn(k.Size);
  const ViewFlags views = VisibleViews(system, pipe.Translation(), size);
  if (!views.Any()) return;
  const Vector3 axis = pipe.Row(2);
  const float turbulence = velocity.Length() * k.AddSpeedTurbulence + k.AddLoadTurbulence + k.MinTurbulence;
  const uint32_t color = TintedColor(system, 1, 255);
  // Thrust shortens the flames without thinning them out: a life of 0.2 to 0.4 at thrust 0.5
  // becomes 0.1 to 0.2, and the count stays k.Count.
  const EffectRange life{k.Lifetime.min * thrust, k.Lifetime.max * thrust};
  const EffectRange grow{k.Grow.min * thrust, k.Grow.max * thrust};
  for (int i = 0; i < k.Count; ++i) {
    BillboardMotion m;
    m.position = OpeningPoint(pipe, spread);
    // Drawn in [0, T) on each axis: the flame drifts towards +x, +y, +z.
    const float ax = turbulence * U();
    const float ay = turbulence * U();
    const float az = turbulence * U();
    m.acceleration = {ax, ay, az};
    m.velocity = velocity - axis * (k.MinVelocity + U() * k.AddLoadVelocity);
    m.size = size;
    m.life = RandomIn(life);
    m.growPerSecond = RandomIn(grow);
    m.angleSpeed = k.AngleSpeed;
    ParticleRecord r;
    FillBillboard(system, m, r);
    r.angle = uint16_t(Bits() & 1023);
    SetCell(r, (Bits() & 1) ? 5 : 4, cellTop, 1);
    r.color = color;
    r.fadePeak = UnitByte(k.FadePeak);
    r.retention = UnitByte(k.Damping);
    system.Emit(r, views.data());
  }
}

}  // namespace

// The vv:: is needed: inside the class the bare name finds this member, not the free function.
// system_ is passed as held, so it can be null here.
void CarParticleEmitter::EmitBlast(const RigidBody& body, float force, float size, int kind) {
  vv::EmitBlast(body.Position(), force, size, kind != 0, system_);
}

ParticleSystem* CarParticleEmitter::System() const { return system_ ? system_ : ParticleSystem::Instance(); }

void CarParticleEmitter::EmitExhaust(const Matrix4& pipe, float spread, const Vector3& velocity, float load) {
  ParticleSystem* system = System();
  if (!system) return;
  const ExhaustSettings& k = EffectSettings::exhaust;
  // Chance of a puff, at most one a call: Propability 0.5 at load 0.4 lets about one call in five
  // through. The negated test also turns away a NaN load.
  if (!(U() <= k.Propability * load)) return;
  const float size = RandomIn(k.Size);
  const ViewFlags views = VisibleViews(*system, pipe.Translation(), size);
  if (!views.Any()) return;

  BillboardMotion m;
  m.position = OpeningPoint(pipe, spread);
  const float turbulence = velocity.Length() * k.AddSpeedTurbulence + load * k.AddLoadTurbulence + k.MinTurbulence;
  const float ax = turbulence * S();
  const float ay = turbulence * S();
  const float az = turbulence * S();
  m.acceleration = {ax, ay, az};
  // The smoke leaves backwards along the pipe and keeps the car's motion.
  m.velocity = velocity - pipe.Row(2) * (k.MinVelocity + U() * k.AddLoadVelocity * load);
  m.size = size;
  m.life = RandomIn(k.Lifetime);
  m.growPerSecond = RandomIn(k.Grow);
  ParticleRecord r;
  r.angle = uint16_t(Bits() & 1023);
  m.angleSpeed = k.AngleSpeed * S();
  FillBillboard(*system, m, r);
  // A light engine gives a paler puff, a loaded one the plain tint.
  r.color = TintedColor(*system, 2 - load, Byte((k.MinAlpha + k.AddLoadAlpha * load) * 255));
  const uint32_t cell = Bits();
  SetCell(r, (cell & 1) ? 6 : 4, (cell & 2) ? 14 : 12, 2);
  r.fadePeak = UnitByte(k.FadePeak);
  r.retention = UnitByte(k.Damping);
  system->Emit(r, views.data());
}

void CarParticleEmitter::EmitBackFire(const Matrix4& pipe, float spread, const Vector3& velocity, int kind) {
  ParticleSystem* system = System();
  if (!system) return;
  // Any kind but 1 falls back to block 0, so the index is 0 or 1 whatever the caller passes; the
  // block also moves the cell row from 8 to 9.
  const int block = kind == 1 ? 1 : 0;
  EmitFlames(*system, EffectSettings::backFire[block], pipe, spread, velocity, 1, uint8_t(8 + block));
}

void CarParticleEmitter::EmitJet(const Matrix4& pipe, float spread, float thrust, const Vector3& velocity) {
  ParticleSystem* system = System();
  if (!system) return;
  // Clamping keeps a thrust of 1.5 from stretching life and grow past their settings, and a
  // negative one from turning the ranges below zero.
  EmitFlames(*system, EffectSettings::jet, pipe, spread, velocity, std::clamp(thrust, 0.0f, 1.0f), 9);
}

void CarParticleEmitter::EmitBurn(const Vector3& firePoint, const Vector3& smokePoint, const Vector3& velocity,
                                  float radius, float amount) {
  ParticleSystem* system = System();
  if (!system) return;
  const BurnSettings& k = EffectSettings::burn;
  // One jittered amount drives the whole call, smoke chance, tone, alpha and fire alike: 0.95 with
  // AmountRandomize 0.1 lands between 0.85 and 1.
  const float a = std::clamp(amount + S() * k.AmountRandomize, 0.0f, 1.0f);
  const EffectRange smokeSize{k.SmokeSizePerRadius.min * radius, k.SmokeSizePerRadius.max * radius};
  // Puff sizes are not drawn yet, so the test takes the largest possible one.
  const ViewFlags views = VisibleViews(*system, smokePoint, smokeSize.max);
  if (!views.Any()) return;

  // The speed keys ramp in linearly with the squared speed.
  const float q = velocity.LengthSquared();
  const float low = k.SmokeSpeedFalloff.min * k.SmokeSpeedFalloff.min;
  const float high = k.SmokeSpeedFalloff.max * k.SmokeSpeedFalloff.max;
  // Falloff speeds of 10 and 30 give 100 and 900, so speed 20 yields (400 - 100) / 800 = 0.375.
  // Testing the upper bound first lets equal bounds skip the division.
  const float f = q >= high ? 1.0f : q <= low ? 0.0f : (q - low) / (high - low);

  if (U() < a) {
    // t is 1 up to a = 0.5 and falls to 0 at a = 1, so 0.75 gives 0.5: the tone slides from the
    // range's max to its min as the burning grows.
    const float t = std::clamp(1 - 2 * (a - 0.5f), 0.0f, 1.0f);
    const float tone = k.SmokeToneRange.min + t * (k.SmokeToneRange.max - k.SmokeToneRange.min);
    const float alphaFactor = 1 - k.SmokeSpeedFade * f;
    const float speedUp = 1 + k.SmokeSpeedQuicken * f;
    const float lifeFactor = (1 - f) + k.SmokeSpeedLife * f;
    const uint32_t alpha = Byte((k.SmokeAlpha.min + a * (k.SmokeAlpha.max - k.SmokeAlpha.min)) * alphaFactor * 255);
    const uint32_t color = TintedColor(*system, tone, alpha);
    for (int i = 0; i < k.SmokeIterations; ++i) {
      BillboardMotion m;
      const float px = radius * S();
      const float pz = radius * S();
      m.position = smokePoint + Vector3{px, 0, pz};
      m.velocity = {velocity.x, (RandomIn(k.SmokeUpVelocity) + velocity.y) * speedUp, velocity.z};
      const float ax = k.SmokeSpread * S();
      const float ay = RandomIn(k.SmokeAccelVelocity);
      const float az = k.SmokeSpread * S();
      m.acceleration = {ax, ay, az};
      // One squared draw sets life, size and grow together: most puffs are
      // small and short.
      const float u = U();
      // Half of the draws have u below 0.5 and so w below 0.25, the lowest quarter of each range.
      const float w = u * u;
      m.life = (k.SmokeLife.min + w * (k.SmokeLife.max - k.SmokeLife.min)) * lifeFactor;
      m.size = smokeSize.min + w * (smokeSize.max - smokeSize.min);
      m.growPerSecond = k.SmokeGrow.min + w * (k.SmokeGrow.max - k.SmokeGrow.min);
      m.angleSpeed = k.SmokeAngleSpeed;
      ParticleRecord r;
      FillBillboard(*system, m, r);
      r.angle = uint16_t(Bits() & 1023);
      const uint32_t cell = Bits();
      SetCell(r, (cell & 1) ? 6 : 4, (cell & 2) ? 2 : 0, 2);
      r.color = color;
      r.fadePeak = 127;
      r.retention = 255;
      system->Emit(r, views.data());
    }
  }

  // Decided apart from the smoke: a call whose smoke draw failed can still
  // burn. The fire uses the smoke point's views.
  if (a > k.FireStartThreshold) {
    const EffectRange fireSize{k.FireSizePerRadius.min * radius, k.FireSizePerRadius.max * radius};
    const float speedUp = 1 + k.FireSpeedQuicken * f;
    const float lifeFactor = (1 - f) + k.FireSpeedLife * f;
    const uint32_t alpha = Byte(RandomIn(k.FireAlpha) * (1 - k.FireSpeedFade * f) * 255);
    for (int i = 0; i < k.FireIterations; ++i) {
      BillboardMotion m;
      const float px = radius * S();
      const float pz = radius * S();
      m.position = firePoint + Vector3{px, 0, pz};
      // The body's vertical speed is left out here, while the smoke adds it to its own rise.
      m.velocity = {velocity.x, RandomIn(k.FireUpVelocity) * speedUp, velocity.z};
      m.life = RandomIn(k.FireLife) * lifeFactor;
      m.size = RandomIn(fireSize);
      m.growPerSecond = k.FireGrow;
      m.angleSpeed = k.FireAngleSpeed;
      ParticleRecord r;
      FillBillboard(*system, m, r);
      r.angle = uint16_t(Bits() & 1023);
      SetCell(r, (Bits() & 1) ? 10 : 8, 2, 2);
      // Plain white with alpha in the top byte, 128 giving 0x80FFFFFF; the smoke's colour goes
      // through TintedColor instead.
      r.color = alpha << 24 | 0xFFFFFFu;
      r.fadePeak = 12;  // the flame is brightest early in its life
      r.retention = 255;
      system->Emit(r, views.data());
    }
  }
}

}  // namespace vv
