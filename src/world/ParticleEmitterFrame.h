#pragma once

// What every particle emitter shares: which views can see an emission, and
// the filling of a billboard from values per second, advanced to the next
// tick so that the renderer, which moves it back by the same amount, draws
// it exactly where and as large as it was emitted. Random values come from
// the presentation generator: particles push no body, and what is on screen
// (which views see an emission) must never change the simulation's draws.

#include <cstdint>

#include "core/Vector3.h"
#include "world/EffectSettings.h"
#include "world/ParticleRecord.h"
#include "world/ParticleSystem.h"

namespace vv {

// One byte per view, as the spawn operations take them.
struct ViewFlags {
  uint8_t view[ParticleSystem::kMaxViews] = {};
  bool Any() const { return view[0] | view[1] | view[2] | view[3]; }
  const uint8_t* data() const { return view; }
};

// Flags each view whose last render's camera is within its far distance of
// the point and close enough for `sizeTerm` to matter on its screen:
// d < far squared and d < (sizeTerm x screen-size factor) squared, d the
// squared distance.
ViewFlags VisibleViews(const ParticleSystem& system, const Vector3& point, float sizeTerm);

// A billboard's motion and growth as an emitter chooses them.
struct BillboardMotion {
  Vector3 position;         // where it is emitted, now
  Vector3 velocity;         // units per second
  Vector3 acceleration;     // units per second squared
  float size = 0;           // half the quad's side
  float growPerSecond = 0;  // size units per second (not below 0)
  float life = 1;           // seconds
  float angleSpeed = 0;     // angle units (1024 a turn) per second
};

// Fills the record's motion fields by the tick conventions: velocity and
// acceleration per tick, grow per tick in 1/4096 units, angle speed per
// tick, age rate 1 / life; then advances position, age and size to the
// coming tick. Colour, cell, angle, fade peak and retention are the
// caller's.
void FillBillboard(const ParticleSystem& system, const BillboardMotion& motion, ParticleRecord& record);

// Fills a streak's or shard's record: velocity per second, acceleration
// per second squared, size, and the age it will have at the coming tick;
// the position stays the launch point, from which the path is worked out.
// Colour, cell, angle and the tick stamp are the caller's (and the list's).
void FillLaunch(const ParticleSystem& system, const BillboardMotion& motion, ParticleRecord& record);

// One squared draw sets the size and the life together, so most pieces
// are small and short-lived.
void DrawSizeAndLife(BillboardMotion& motion, const EffectRange& size, const EffectRange& life);
// The look of a shard (of debris or glass): a drawn start angle, opaque
// white, peaking at once and keeping almost all its speed each tick.
void SetShardLook(ParticleRecord& record);

// A setting in 0..1 as a record byte (fade peak, velocity retention).
uint8_t UnitByte(float value);
// A colour or alpha byte from any product: rounded and held in 0..255, so
// a bright setting never wraps round to a dark one.
uint32_t ColorByte(float value);
// The tint's colour bytes times a factor, with an alpha byte.
uint32_t TintedColor(const ParticleSystem& system, float factor, uint32_t alpha);
// The atlas cell of `size` x `size` at (left, top).
void SetCell(ParticleRecord& record, uint8_t left, uint8_t top, uint8_t size);
void SetCell(ParticleRecord& record, uint8_t left, uint8_t top, uint8_t width, uint8_t height);

// Draws of the presentation generator: a uniform value in [0, 1), one in
// [-1, 1), raw bits, and a uniform value in a range.
float DrawUnit();
float DrawSigned();
uint32_t DrawBits();
float RandomIn(const EffectRange& range);

}  // namespace vv
