// Dust, dirt, tire smoke, surface debris and water thrown up where a car
// meets the ground: from its wheels by how much they skid and how fast the
// car goes, and from its body by the speed and the hit. Both share the
// atlas cells and the colour rule: water starts white, and everything is
// darker where the ground under the car lies in shadow.

#include <cmath>

#include "car/VisualLink.h"
#include "physics/CarContact.h"
#include "physics/RigidBody.h"
#include "world/CarParticleEmitter.h"
#include "world/EffectSettings.h"
#include "world/ParticleEmitterFrame.h"
#include "world/ParticleSystem.h"

namespace vv {

namespace {

constexpr float kDegreesToAngle = 2.8444445f;  // 1024 angle units a turn
constexpr float kTenDegrees = 0.17453294f;
constexpr float kHalfPi = 1.5707964f;

bool Has(int32_t flags, int kind) { return (flags >> kind) & 1; }

// The cell of a kind, chosen within its set by the bits of one draw.
void SprayCell(ParticleRecord& r, int kind) {
  const uint32_t b = DrawBits();
  switch (kind) {
    case kEffectDust:
      SetCell(r, uint8_t(10 + (b & 1)), uint8_t((b >> 1) & 1), 1);
      break;
    case kEffectDirt:
      SetCell(r, (b & 1) ? 2 : 0, (b & 2) ? 10 : 8, 2);
      break;
    case kEffectTireSmoke:
      SetCell(r, (b & 1) ? 10 : 8, (b & 2) ? 10 : 8, 2);
      break;
    case kEffectSurfaceDebris:
      SetCell(r, uint8_t(b & 3), uint8_t((b >> 2) & 3), 1);
      break;
    default:
      SetCell(r, (b & 1) ? 12 : 8, 12, 4);
      break;
  }
}

// The colour of a kind at an alpha, darkened by the light under the car
// (0..255): 30 % of the colour stays in the dark.
uint32_t SprayColor(const ParticleSystem& system, int kind, float alpha, uint8_t light) {
  const uint32_t base = kind == kEffectWater ? 0xFFFFFFu : system.Tint();
  const float shade = 0.3f + 0.7f * float(light) / 255.0f;
  const uint32_t r = ColorByte(float((base >> 16) & 255) * shade);
  const uint32_t g = ColorByte(float((base >> 8) & 255) * shade);
  const uint32_t b = ColorByte(float(base & 255) * shade);
  return ColorByte(alpha * 255) << 24 | r << 16 | g << 8 | b;
}

uint8_t LightOf(const VisualLink* link) { return link ? link->sun : 255; }

// Life, grow, angle speed, fade peak and the record's fill, the same for
// both sources.
void EmitSpray(ParticleSystem& system, const ViewFlags& views, BillboardMotion& m, float gravity,
               const EffectRange& life, const EffectRange& grow, float angleSpeed, float fadePeak, int kind,
               uint32_t color, uint16_t angle) {
  m.acceleration = {0, -gravity, 0};
  m.life = RandomIn(life);
  m.growPerSecond = RandomIn(grow);
  m.angleSpeed = angleSpeed;
  ParticleRecord r;
  FillBillboard(system, m, r);
  r.angle = angle;
  SprayCell(r, kind);
  r.color = color;
  r.fadePeak = UnitByte(fadePeak);
  r.retention = 255;
  system.Emit(r, views.data());
}

}  // namespace

float TireSprayChance(const TireEffectSettings& k, const float state[4]) {
  const float sum = state[0] * k.PropabilityFromState[0] + state[1] * k.PropabilityFromState[1] +
                    state[2] * k.PropabilityFromState[2] + state[3] * k.PropabilityFromState[3];
  const float low = k.PropabilityRange.min, high = k.PropabilityRange.max;
  // A range of no width is a threshold: above it always, otherwise never.
  if (!(high != low)) return sum > low ? 1.0f : -1.0f;
  return std::min(1.0f, (sum - low) / (high - low));
}

bool CarParticleEmitter::ShowsTireEffects(const RigidBody& body) const {
  ParticleSystem* system = System();
  return system && VisibleViews(*system, body.Position(), 1.0f).Any();
}

void CarParticleEmitter::EmitTire(const RigidBody& body, const TireEffectRecord* wheels, int count) {
  ParticleSystem* system = System();
  if (!system || !wheels) return;
  const Vector3 centre = body.Position();
  const ViewFlags views = VisibleViews(*system, centre, 1.0f);
  if (!views.Any()) return;
  const Matrix4& pose = body.transform;
  const float speed = body.linearVelocity.Length();
  for (int w = 0; w < count; ++w) {
    const TireEffectRecord& in = wheels[w];
    if (!in.flags) continue;
    // The state the chances and up gains weigh: the car's speed, the skid
    // across and along the car, and the combined slip.
    const float state[4] = {speed, std::fabs(in.lateralSpeed), std::fabs(in.slipSpeed), in.combinedSlip};
    for (int kind = 0; kind < 5; ++kind) {
      // Wheels throw no surface debris.
      if (kind == kEffectSurfaceDebris || !Has(in.flags, kind)) continue;
      const TireEffectSettings& k = EffectSettings::tire[kind];
      const float p = TireSprayChance(k, state);
      if (p < 0 || !(DrawUnit() <= p)) continue;
      if (!(DrawUnit() < k.MasterPropability)) continue;
      BillboardMotion m;
      m.size = RandomIn(k.Size);
      const float jitter = DrawSigned();
      m.position = pose.TransformPoint({in.position.x + 0.05f * jitter, in.position.y + m.size, in.position.z});
      float up = RandomIn(k.UpGainConstant);
      for (int j = 0; j < 4; ++j) up += (k.UpGainFromStateMin[j] + DrawUnit() * k.UpGainFromStateMaxMin[j]) * state[j];
      // The skid throws the spray out sideways and along the car.
      const float skid = 0.3f * std::sqrt(in.lateralSpeed * in.lateralSpeed + in.slipSpeed * in.slipSpeed);
      const float a = std::atan2(-in.slipSpeed, in.lateralSpeed) + DrawSigned() * kTenDegrees;
      const float out = RandomIn(k.OutwardsVelocity) + std::cos(a) * skid * k.Slip;
      const float along = std::cos(a - kHalfPi) * skid * k.Slip;
      const float follow = RandomIn(k.FollowLinear);
      const float turn = RandomIn(k.FollowRotational);
      m.velocity = body.linearVelocity * follow + body.angularVelocity.Cross(m.position - centre) * turn +
                   in.normal * up + pose.Row(0) * (in.side * out) + pose.Row(2) * along;
      const uint16_t angle = uint16_t(std::lround(RandomIn(k.StartAngle) * kDegreesToAngle) & 1023);
      EmitSpray(*system, views, m, k.Gravity, k.Lifetime, k.Grow, k.AngleSpeed, k.FadePeak, kind,
                SprayColor(*system, kind, p * k.Alpha, LightOf(in.link)), angle);
    }
  }
}

void CarParticleEmitter::EmitBody(const RigidBody& body, const CarContact& contact, int32_t flags,
                                  const VisualLink* link) {
  ParticleSystem* system = System();
  if (!system || !flags) return;
  const Vector3 centre = body.Position();
  const ViewFlags views = VisibleViews(*system, centre, 1.0f);
  if (!views.Any()) return;
  const Matrix4& pose = body.transform;
  const Vector3& v = body.linearVelocity;
  const float speed = v.Length();
  const float hit = std::fabs(body.inverseMass * contact.impulse);
  for (int kind = 0; kind < 5; ++kind) {
    if (!Has(flags, kind)) continue;
    const BodyEffectSettings& k = EffectSettings::body[kind];
    if (!k.Enabled || !(speed > k.MinEmitAtSpeed || hit > k.MinEmitAtSpeed)) continue;
    if (!(DrawUnit() <= k.Propability)) continue;
    BillboardMotion m;
    m.size = RandomIn(k.Size);
    const Vector3& at = contact.localPosition;
    const float jitter = DrawSigned();
    m.position = pose.TransformPoint({at.x + 0.05f * jitter, at.y + m.size, at.z});
    const float follow = RandomIn(k.FollowLinear);
    const float sx = DrawSigned();
    const float up = (hit + speed) * k.UpwardsPerVelocity + RandomIn(k.UpwardsBase) + follow * v.y;
    const float sz = DrawSigned();
    m.velocity = {follow * v.x + k.Spread * sx, up, follow * v.z + k.Spread * sz};
    const uint16_t angle = uint16_t(DrawBits() & 1023);
    EmitSpray(*system, views, m, k.Gravity, k.Lifetime, k.Grow, k.AngleSpeed, k.FadePeak, kind,
              SprayColor(*system, kind, k.Alpha, LightOf(link)), angle);
  }
}

}  // namespace vv
