#pragma once

// An explosion: a wrecked car blowing up or a track object bursting. It
// throws a ring of flames outwards, a burst of fire and a cloud of smoke,
// asks for the explosion sound and the race views' flash, and (when asked,
// or when "Data.Effect.Blast" says so) pushes the bodies near it away. Each
// explosion holds a timed effect of the particle system for 300 ms; while
// all of them are taken a further explosion does nothing at all.

#include <cstdint>

#include "core/Vector3.h"

namespace vv {

class ParticleSystem;
class PhysicsWorld;
struct TimedEffect;

// What the race views do with an explosion (their flash); none by default.
using ExplosionHook = void (*)(const Vector3& centre, float strength);
inline ExplosionHook explosionHook = nullptr;

// The explosion at `centre`. `system` null: the program's particle system
// (without one there are no particles and no timed effect, but the sound,
// the hook and the push still happen); `world` null: the current track's.
// False when every timed effect was taken and nothing happened.
bool EmitBlast(const Vector3& centre, float strength, float radius, bool applyPhysics,
               ParticleSystem* system = nullptr, PhysicsWorld* world = nullptr);

// The burst of particles; only at elapsed 0.
void EmitBlastParticles(ParticleSystem& system, const Vector3& centre, int elapsedMs, float strength);

// Every body within `radius` of the centre lowered by 2 is woken and pushed
// away from it, the harder the nearer, by at most 20 m/s.
void PushBodies(PhysicsWorld& world, const Vector3& centre, float radius, float strength);

// The timed effect's callback: runs for 300 ms.
uint8_t BlastFollowUp(TimedEffect* slot);

}  // namespace vv
