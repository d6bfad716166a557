/*
 * Sets off an explosion in a fixed order: timed effect slot, sound, particles, hook, then the push
 * on nearby bodies. EmitBlast does all its work at once; BlastFollowUp then keeps the slot
 * occupied until its time is up, reading back the strength and centre that Store put in the slot.
 * Particle looks use the effect draws, while PushBodies draws from the program's generator because
 * its result changes the simulation.
 */
#include "world/Blast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/MersenneTwister.h"
#include "physics/PhysicsWorld.h"
#include "world/EffectSettings.h"
#include "world/EffectSounds.h"
#include "world/ParticleEmitterFrame.h"
#include "world/ParticleSystem.h"
#include "world/Track.h"

namespace vv {

namespace {

constexpr int kFollowUpMs = 300;
constexpr float kMaxPush = 20.0f;
// The size of the query's result array, so one blast pushes at most 64 bodies.
constexpr int kMaxPushed = 64;

// The slot's owner words: the strength, then the centre, copied so that
// nothing points into a car or object that may go within the 300 ms.
void Store(TimedEffect& slot, const Vector3& centre, float strength) {
  const float words[4] = {strength, centre.x, centre.y, centre.z};
  std::memcpy(slot.owner, words, sizeof words);
}

}  // namespace

uint8_t BlastFollowUp(TimedEffect* slot) {
  float words[4];
  std::memcpy(words, slot->owner, sizeof words);
  if (ParticleSystem* system = ParticleSystem::Instance())
    EmitBlastParticles(*system, {words[1], words[2], words[3]}, slot->elapsedMs, words[0]);
  // Nonzero up to 299 ms, zero from 300 ms on.
  return slot->elapsedMs < kFollowUpMs;
}

bool EmitBlast(const Vector3& centre, float strength, float radius, bool applyPhysics, ParticleSystem* system,
               PhysicsWorld* world) {
  if (!system) system = ParticleSystem::Instance();
  TimedEffect* slot = nullptr;
  if (system) {
    // Claimed before anything else happens, so that a refusal leaves no sound, flash or push
    // behind. The owner passed is null because Store fills those words next.
    slot = system->AddTimedEffect(&BlastFollowUp, nullptr);
    if (!slot) return false;
  }
  effectSounds.Request(effectSounds.explosion, centre, 1.0f);
  if (slot) {
    Store(*slot, centre, strength);
    EmitBlastParticles(*system, centre, 0, strength);
  }
  if (explosionHook) explosionHook(centre, strength);
  // Either the caller or the setting is enough to ask for the push.
  if (!applyPhysics && !EffectSettings::blast.Physics) return true;
  if (!world) world = currentTrack ? currentTrack->physicsWorld : nullptr;
  // Lowering the centre gives bodies level with the blast an upward push: one 2 units to the side
  // at the same height is thrown at 45 degrees.
  if (world) PushBodies(*world, centre - Vector3{0.0f, 2.0f, 0.0f}, radius, strength);
  return true;
}

void PushBodies(PhysicsWorld& world, const Vector3& centre, float radius, float strength) {
  // Also turns away a NaN radius, and keeps the division by radius below from dividing by zero.
  if (!(radius > 0.0f)) return;
  RigidBody* found[kMaxPushed];
  const int count = world.broadphase.QuerySphere(found, kMaxPushed, centre, radius);
  // The push moves the simulation, so its draws are the program's.
  MersenneTwister& random = MersenneTwister::Program();
  for (int i = 0; i < count; ++i) {
    RigidBody& body = *found[i];
    const Vector3 d = body.Position() - centre;
    const float distance = d.Length();
    // Measured to the body's position, whatever the query matched on; it keeps share above 0.
    if (!(distance < radius)) continue;
    if (!(body.flags & kBodyEnabled)) {
      body.RebuildJointChain();
      body.quietSteps = 0;
      world.EnableBody(body);
    }
    // Woken by the blast, not by a contact: it stays awake, and its wake
    // handler is not called.
    body.flags &= ~uint32_t(kBodyTentativeWake);
    Vector3 n;
    // Closer than about 0.03 the offset is too short to give a direction, and at 0 the division
    // would fail. The substitute points mostly upwards and is not of unit length, so such a body
    // gets only about a fifth of k.
    if (distance * distance > 0.001f) {
      n = d * (1.0f / distance);
    } else {
      const float s1 = random.NextSigned();
      const float s2 = random.NextSigned();
      n = {0.05f * s1, 0.2f, 0.05f * s2};
    }
    // The push falls with the square of the distance left: at distance 5 of radius 10, share is
    // 0.5, so strength 40 and inverse mass 0.5 give 0.25 * 40 * 0.5 = 5. A body of inverse mass 0
    // is not moved.
    const float share = (radius - distance) / radius;
    const float k = std::min(share * share * strength * body.inverseMass, kMaxPush);
    body.linearVelocity += n * k;
  }
}

void EmitBlastParticles(ParticleSystem& system, const Vector3& p, int elapsedMs, float strength) {
  if (elapsedMs != 0) return;
  const BlastSettings& k = EffectSettings::blast;
  // Strength relative to the unit force sizes all three groups: 30 against a unit of 20 gives 1.5.
  // A unit of 0 gives size 0 instead of a division by zero.
  const float scale = k.UnitBlastForce != 0.0f ? strength / k.UnitBlastForce : 0.0f;

  // One test serves the whole ring, since all its particles start at p.
  const ViewFlags ringViews = VisibleViews(system, p, scale * 0.25f);
  if (ringViews.Any()) {
    for (int i = 0; i < k.NumRingParticles; ++i) {
      // Spaces the ring evenly: of 8 particles, number 2 has a quarter turn and flies along x.
      const float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(k.NumRingParticles);
      BillboardMotion m;
      m.position = p;
      m.velocity = {k.BlastSpeed * std::sin(a), 0.1f * k.BlastSpeed, k.BlastSpeed * std::cos(a)};
      m.size = scale * 0.25f;
      m.growPerSecond = k.RingGrow;
      m.life = k.RingLife;
      const float alpha = RandomIn(k.Alpha);
      ParticleRecord r;
      r.angle = uint16_t(DrawBits() & 1023);
      m.angleSpeed = DrawSigned() * k.AngleSpeed;
      FillBillboard(system, m, r);
      r.color = TintedColor(system, 1.0f, ColorByte(alpha * 255.0f));
      r.fadePeak = UnitByte(k.FadePeak);
      r.retention = UnitByte(k.Damping);
      SetCell(r, 12, 8, 4);
      system.Emit(r, ringViews.data());
    }
  }

  for (int i = 0; i < k.NumFirePerTick; ++i) {
    BillboardMotion m;
    m.position = p + Vector3{0.0f, (0.8f + 0.2f * DrawUnit()) * k.FireOffsetByTime, 0.0f};
    m.size = RandomIn(k.Size) * scale;
    // Tested with a fixed size of 4, not the flame's own.
    const ViewFlags views = VisibleViews(system, m.position, 4.0f);
    if (!views.Any()) continue;
    m.velocity = {0.0f, RandomIn(k.FireVelocity), 0.0f};
    // Shared by life and growth: a draw of 1 pairs the longest life with the smallest growth.
    const float u2 = DrawUnit();
    m.life = k.Lifetime.min + u2 * (k.Lifetime.max - k.Lifetime.min);
    // Longer-lived flames grow less.
    m.growPerSecond = k.Grow.min + (1.0f - u2) * (k.Grow.max - k.Grow.min);
    const float alpha = RandomIn(k.Alpha);
    ParticleRecord r;
    r.angle = uint16_t(DrawBits() & 1023);
    FillBillboard(system, m, r);
    r.color = TintedColor(system, 1.0f, ColorByte(alpha * 255.0f));
    r.fadePeak = UnitByte(k.FadePeak);
    r.retention = UnitByte(k.Damping);
    // Flames living under 0.4 take one of the four cells in columns 4 to 7 of row 10; the others
    // share the ring's cell.
    if (m.life < 0.4f)
      SetCell(r, uint8_t(4 + (DrawBits() & 3)), 10, 1);
    else
      SetCell(r, 12, 8, 4);
    system.Emit(r, views.data());
  }

  for (int i = 0; i < k.SmokeCount; ++i) {
    BillboardMotion m;
    const float s1 = DrawSigned(), s2 = DrawSigned(), s3 = DrawSigned();
    m.position = p + Vector3{s1, s2, s3};
    m.size = k.SmokeSize * scale;
    const ViewFlags views = VisibleViews(system, m.position, m.size);
    if (!views.Any()) continue;
    m.velocity = {0.0f, k.SmokeUpwards, 0.0f};
    m.life = k.SmokeLife;
    m.growPerSecond = k.SmokeGrow;
    ParticleRecord r;
    FillBillboard(system, m, r);
    r.color = TintedColor(system, 1.0f, ColorByte(k.SmokeAlpha * 255.0f));
    r.fadePeak = UnitByte(k.SmokeFadePeak);
    r.retention = UnitByte(k.SmokeDampen);
    // Two bits of one draw pick one of four cells: bits 0 give (4, 0), bits 3 give (6, 2).
    const uint32_t cell = DrawBits();
    SetCell(r, (cell & 1) ? 6 : 4, (cell & 2) ? 2 : 0, 2);
    system.Emit(r, views.data());
  }
}

}  // namespace vv
