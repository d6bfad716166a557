#include "world/ParticleEmitterFrame.h"

#include <algorithm>
#include <cmath>

#include "core/PresentationRandom.h"

namespace vv {

ViewFlags VisibleViews(const ParticleSystem& system, const Vector3& point, float sizeTerm) {
  ViewFlags flags;
  for (uint32_t i = 0; i < system.ViewCount(); ++i) {
    const ParticleView& v = system.View(int(i));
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
  const long grow = std::lround(std::max(m.growPerSecond, 0.0f) * kTick * 4096);
  r.grow = uint16_t(std::min(grow, 65535L));
  r.angleSpeed = int16_t(std::clamp(std::lround(m.angleSpeed * kTick), -32768L, 32767L));
  r.ageRate = m.life > 0 ? 1 / m.life : 1e30f;
  const float ttt = system.TimeToTick();
  r.position = m.position + m.velocity * ttt;
  r.age = r.ageRate * ttt;
  r.size = m.size + float(r.grow) / 4096 * system.TickFraction();
}

uint8_t UnitByte(float value) { return uint8_t(std::clamp(std::lround(value * 255), 0L, 255L)); }

float RandomIn(const EffectRange& range) {
  return range.min + PresentationRandom::Generator().NextUniform() * (range.max - range.min);
}

}  // namespace vv
