/*
 * Shared helpers for emitting particles: they decide which views can see an effect, convert a
 * motion given in seconds into a particle record, and supply random values, packed colours and
 * texture cells. An emitter calls VisibleViews first, then fills a motion and passes it to
 * FillBillboard or FillLaunch, which differ in the units they store.
 */
#include "world/ParticleEmitterFrame.h"

#include <algorithm>
#include <cmath>

#include "core/PresentationRandom.h"

namespace vv {

ViewFlags VisibleViews(const ParticleSystem& system, const Vector3& point, float sizeTerm) {
  ViewFlags flags;
  for (uint32_t i = 0; i < system.ViewCount(); ++i) {
    const ParticleView& v = system.View(int(i));
    // Distances are compared squared, avoiding a root: size 2 with a factor of 50 is seen below
    // 100 units, if the far limit allows.
    const float d = (point - v.cameraPosition).LengthSquared();
    const float screen = sizeTerm * v.screenSizeFactor;
    flags.view[i] = d < v.farSquared && d < screen * screen;
  }
  return flags;
}

void FillBillboard(const ParticleSystem& system, const BillboardMotion& m, ParticleRecord& r) {
  constexpr float kTick = ParticleSystem::kTickLength;
  r.velocity = m.velocity * kTick;
  r.acceleration = m.acceleration * (kTick * kTick);
  // Growth per tick is stored in 1/4096 units, so 0.5 becomes 2048; the cap of 65535 is just under
  // 16 per tick.
  const long grow = std::lround(std::max(m.growPerSecond, 0.0f) * kTick * 4096);
  r.grow = uint16_t(std::min(grow, 65535L));
  r.angleSpeed = int16_t(std::clamp(std::lround(m.angleSpeed * kTick), -32768L, 32767L));
  // A life of zero or less gets a huge ageing rate instead of a division by zero.
  r.ageRate = m.life > 0 ? 1 / m.life : 1e30f;
  const float ttt = system.TimeToTick();
  // Position and age are advanced by the time to the tick, so particles emitted between ticks do
  // not start in step.
  r.position = m.position + m.velocity * ttt;
  r.age = r.ageRate * ttt;
  r.size = m.size + float(r.grow) / 4096 * system.TickFraction();
}

// Velocity and acceleration stay per second here; only the spin is converted to ticks. Growth,
// angle, colour and cell are left untouched.
void FillLaunch(const ParticleSystem& system, const BillboardMotion& m, ParticleRecord& r) {
  r.position = m.position;
  r.velocity = m.velocity;
  r.acceleration = m.acceleration;
  r.size = m.size;
  r.ageRate = m.life > 0 ? 1 / m.life : 1e30f;
  r.age = r.ageRate * system.TimeToTick();
  r.angleSpeed = int16_t(std::clamp(std::lround(m.angleSpeed * ParticleSystem::kTickLength), -32768L, 32767L));
}

void DrawSizeAndLife(BillboardMotion& m, const EffectRange& size, const EffectRange& life) {
  // One squared draw sets both, so small pieces are commoner and larger ones last longer.
  const float u = DrawUnit();
  const float w = u * u;
  m.size = size.min + w * (size.max - size.min);
  m.life = life.min + w * (life.max - life.min);
}

void SetShardLook(ParticleRecord& r) {
  r.angle = uint16_t(DrawBits() & 1023);
  r.color = 0xFFFFFFFFu;
  r.fadePeak = 2;
  r.retention = 254;
}

uint8_t UnitByte(float value) { return uint8_t(std::clamp(std::lround(value * 255), 0L, 255L)); }

uint32_t ColorByte(float value) {
  // Negative values and NaN both give 0, before any rounding.
  if (!(value > 0)) return 0;
  return uint32_t(std::min(std::lround(value), 255L));
}

uint32_t TintedColor(const ParticleSystem& system, float factor, uint32_t alpha) {
  const uint32_t tint = system.Tint();
  const uint32_t r = ColorByte(float((tint >> 16) & 255) * factor);
  const uint32_t g = ColorByte(float((tint >> 8) & 255) * factor);
  const uint32_t b = ColorByte(float(tint & 255) * factor);
  return alpha << 24 | r << 16 | g << 8 | b;
}

void SetCell(ParticleRecord& r, uint8_t left, uint8_t top, uint8_t width, uint8_t height) {
  // The cell is stored as its edges, not its size: left 6, top 8, width 2 and height 1 give 6, 8,
  // 8, 9.
  r.cell[0] = left;
  r.cell[1] = top;
  r.cell[2] = uint8_t(left + width);
  r.cell[3] = uint8_t(top + height);
}

void SetCell(ParticleRecord& r, uint8_t left, uint8_t top, uint8_t size) { SetCell(r, left, top, size, size); }

float DrawUnit() { return PresentationRandom::Generator().NextUniform(); }
float DrawSigned() { return PresentationRandom::Generator().NextSigned(); }
uint32_t DrawBits() { return PresentationRandom::Next(); }

float RandomIn(const EffectRange& range) {
  return range.min + PresentationRandom::Generator().NextUniform() * (range.max - range.min);
}

}  // namespace vv
