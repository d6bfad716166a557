#pragma once

// The particle effects the world starts for its objects, as opposed to the
// cars' own: smoke trails, debris pieces or streaks of a breaking object,
// the fire of a burning one, sparks or dust where a body struck the ground,
// a rag-doll's water splash and the stunt events' vapour. Each reads its
// "Data.Effect" block, tests which views can see it, and emits into the
// views that do; the splash also asks for its sound.

#include <cstdint>

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "physics/BoxShape.h"

namespace vv {

class ParticleSystem;

// The collision materials whose impacts throw sparks (others raise dust).
bool MaterialSparks(int material);

void EmitSmokeTrail(ParticleSystem& system, const Vector3& position, float sizeScale, float alphaScale);
void EmitFire(ParticleSystem& system, const Vector3& velocity, const Vector3& position, float sizeScale,
              float alphaScale);
// One flame from a point inside the box (in the frame `matrix`), leaving
// along the box's longest axis turned upwards.
void EmitObjectFire(ParticleSystem& system, const Matrix4& matrix, const BoxShape& box, float amount);
// Sparks (for the sparking materials) or dust where a body of the box's
// size struck at `speed`.
void EmitObjectImpact(ParticleSystem& system, const Vector3& position, float speed, int material,
                      const Vector3& halfExtents);
// Shards (block 0) or streaks (block 1) from a box bursting out of `centre`.
void EmitObjectDebris(ParticleSystem& system, const Matrix4& matrix, const Vector3& centre, const Vector3& velocity,
                      int block, const BoxShape& box);
// The splash where a segment at `position` meets the water plane (y 0),
// and its sound at a volume by the force.
void EmitWaterSplash(ParticleSystem& system, const Vector3& position, float sizeScale, float force);
void EmitVapor(ParticleSystem& system, const Vector3& position);

}  // namespace vv
