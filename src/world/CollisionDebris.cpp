// What flies where a car scrapes or is hit: scratch streaks by the sliding
// speed, and by the strength of the hit tumbling shards from the damaged
// side, one puff of dust, sparks and hit streaks. A hit too weak for
// debris throws none of the rest either.

#include <algorithm>
#include <cmath>

#include "physics/BodyShape.h"
#include "physics/CarContact.h"
#include "physics/RigidBody.h"
#include "world/CarParticleEmitter.h"
#include "world/EffectSettings.h"
#include "world/ParticleEmitterFrame.h"
#include "world/ParticleSystem.h"

namespace vv {

namespace {

Vector3 OntoPlane(const Vector3& v, const Vector3& n) { return v - n * v.Dot(n); }

// A white streak of the streak block's life, size and gravity launched
// with the motion's point and velocity; its cell 2 x 1 at left 6, top 8
// or 9.
void EmitStreak(ParticleSystem& system, const ViewFlags& views, BillboardMotion& m) {
  const StreakSettings& st = EffectSettings::streak;
  m.life = RandomIn(st.Life);
  m.size = RandomIn(st.Size);
  m.acceleration = {0, -st.Gravity, 0};
  ParticleRecord r;
  FillLaunch(system, m, r);
  r.angleSpeed = 0;
  r.color = 0xFFFFFFFFu;
  SetCell(r, 6, uint8_t(8 + (DrawBits() & 1)), 2, 1);
  system.EmitStreak(r, views.data());
}

int Rounded(float value) { return int(std::lround(value)); }

}  // namespace

HitSideBox HitSideBox::Of(const BoxShape& box, const Vector3& contact) {
  HitSideBox b{box.centre, box.halfExtents * 0.6f};
  // Along x and then along z: a contact beyond half the box keeps only
  // that half.
  auto cut = [](float at, float& c, float& e) {
    const float half = e * 0.5f;
    if (at > half) c += half, e = half;
    else if (at < -half) c -= half, e = half;
  };
  cut(contact.x - box.centre.x, b.centre.x, b.extents.x);
  cut(contact.z - box.centre.z, b.centre.z, b.extents.z);
  return b;
}

Vector3 HitSideBox::RandomPoint(const Matrix4& pose) const {
  const float s1 = DrawSigned();
  const float s2 = DrawSigned();
  const float s3 = DrawSigned();
  return pose.TransformPoint(centre + Vector3{extents.x * s1, extents.y * s2, extents.z * s3});
}

void CarParticleEmitter::EmitDebris(const RigidBody& body, const CarContact& contact) {
  ParticleSystem* system = System();
  if (!system) return;
  const Matrix4& pose = body.transform;
  const Vector3 centre = body.Position();
  const Vector3 p = pose.TransformPoint(contact.localPosition);
  const Vector3 n = pose.TransformVector(contact.localNormal);
  const Vector3 vp = body.linearVelocity + body.angularVelocity.Cross(p - centre);
  const float sliding = contact.relativeVelocity.Length();
  const float hit = std::fabs(body.inverseMass * contact.impulse);
  const ViewFlags near = VisibleViews(*system, p, 0.5f);
  if (!near.Any()) return;

  // Scratch streaks along the scraped surface, flying back against the
  // car's motion.
  const StreakSettings& st = EffectSettings::streak;
  int scratches = Rounded(sliding * st.AmountScale);
  if (scratches < 4) scratches = 0;
  scratches = std::min(scratches, st.MaxScratchIterations);
  Vector3 back = vp * -1.0f;
  if (back.LengthSquared() > 0.01f) back = back * (1.0f / back.Length());
  back = OntoPlane(back, n);
  for (int i = 0; i < scratches; ++i) {
    BillboardMotion m;
    const float c = DrawSigned() * st.RandomPos;
    m.position = p + Vector3{c, c, c} - n * (c * (n.x + n.y + n.z)) + n * RandomIn(st.MoveInwards);
    const float r1 = DrawSigned();
    const float r2 = DrawSigned();
    const float r3 = DrawSigned();
    m.velocity = OntoPlane({r1, r2, r3}, n) * st.ExplosionMul + n * RandomIn(st.VelocityInwards);
    m.velocity.y += RandomIn(st.UpVelocity);
    m.velocity = m.velocity + back * RandomIn(st.Backwards);
    EmitStreak(*system, near, m);
  }

  const DebrisSettings& d = EffectSettings::debris;
  int pieces = Rounded(hit * d.CountPerHitVelocity);
  if (pieces < d.MinCount) return;
  const ViewFlags views = VisibleViews(*system, p, hit);
  if (!views.Any()) return;
  pieces = std::min(pieces, d.MaxCount);
  const HitSideBox side = body.shape ? HitSideBox::Of(body.shape->box, contact.localPosition) : HitSideBox{};
  EmitCollisionDust(p, vp, n, 1.0f, hit);

  // Shards from the damaged side, bursting out from the car's centre.
  for (int i = 0; i < pieces; ++i) {
    BillboardMotion m;
    m.position = side.RandomPoint(pose);
    const float u = DrawUnit();
    const float u2 = DrawUnit();
    m.velocity = (m.position - centre) * (0.5f * hit) + vp * (0.8f + 0.2f * u) + Vector3{0, 0.2f * hit * u2, 0};
    DrawSizeAndLife(m, d.Size, d.Life);
    m.acceleration = {0, -d.Gravity, 0};
    m.angleSpeed = d.AngleSpeed;
    ParticleRecord r;
    FillLaunch(*system, m, r);
    SetShardLook(r);
    const uint32_t cell = DrawBits();
    SetCell(r, uint8_t(cell & 3), uint8_t(4 + ((cell >> 2) & 3)), 1);
    system->EmitShard(r, views.data());
  }

  // Sparks between the contact and the car's centre.
  const DebrisSettings& k = EffectSettings::spark;
  int sparks = Rounded(hit * k.CountPerHitVelocity);
  if (sparks >= k.MinCount) {
    sparks = std::min(sparks, k.MaxCount);
    constexpr float kPerTick = 1.0f / (ParticleSystem::kTickLength * ParticleSystem::kTickLength);
    for (int i = 0; i < sparks; ++i) {
      BillboardMotion m;
      m.position = p + (centre - p) * (0.5f * DrawUnit());
      const float kv = 1.1f * DrawUnit();
      const float s1 = DrawSigned();
      const float u = DrawUnit();
      const float s2 = DrawSigned();
      m.velocity = {kv * vp.x + 0.4f * hit * s1, kv * vp.y + 0.5f * hit * u, kv * vp.z + 0.4f * hit * s2};
      m.size = RandomIn(k.Size);
      m.life = RandomIn(k.Life);
      // The sparks' gravity is given per tick.
      m.acceleration = {0, -k.Gravity * kPerTick, 0};
      m.angleSpeed = k.AngleSpeed;
      ParticleRecord r;
      FillBillboard(*system, m, r);
      r.angle = uint16_t(DrawBits() & 1023);
      r.color = TintedColor(*system, 1, 255);
      r.fadePeak = 2;
      r.retention = 252;
      SetCell(r, uint8_t(4 + (DrawBits() & 3)), 11, 1);
      system->Emit(r, views.data());
    }
  }

  // Hit streaks from the damaged side along the normal.
  int streaks = Rounded(hit * st.CountPerHitVelocity);
  streaks = std::min(streaks, st.MaxHitIterations);
  for (int i = 0; i < streaks; ++i) {
    BillboardMotion m;
    m.position = side.RandomPoint(pose);
    const float s1 = DrawSigned();
    const float s2 = DrawSigned();
    const float s3 = DrawSigned();
    m.velocity = n * (st.NormalVelocityMul * hit) + Vector3{s1, s2, s3} * (st.HitSpread.max * hit);
    EmitStreak(*system, views, m);
  }
}

void CarParticleEmitter::EmitCollisionDust(const Vector3& point, const Vector3& follow, const Vector3& normal,
                                           float radius, float strength) {
  ParticleSystem* system = System();
  if (!system || !(strength >= 1.0f)) return;
  const CollisionDustSettings& k = EffectSettings::collisionDust;
  BillboardMotion m;
  m.size = RandomIn(k.SizePerRadius) * radius;
  const ViewFlags views = VisibleViews(*system, point, m.size);
  if (!views.Any()) return;
  // A hit just strong enough lives shortest and grows fastest.
  const float q = std::pow(1.0f - 1.0f / strength, 8.0f);
  const float grow = k.Grow.min + (1.0f - q) * (k.Grow.max - k.Grow.min);
  m.growPerSecond = grow;
  m.life = k.Lifetime.min + q * (k.Lifetime.max - k.Lifetime.min);
  m.position = point;
  const float s1 = DrawSigned();
  const float s2 = DrawSigned();
  const float s3 = DrawSigned();
  m.velocity = follow * k.Follow + normal * k.NormalVelocity + Vector3{s1, s2, s3} * k.Spread;
  m.velocity.y += k.UpwardsPerGrow * grow;
  m.angleSpeed = k.AngleSpeed;
  ParticleRecord r;
  FillBillboard(*system, m, r);
  r.color = TintedColor(*system, 1, ColorByte(RandomIn(k.Alpha) * 255));
  r.angle = uint16_t(DrawBits() & 1023);
  r.fadePeak = UnitByte(k.FadePeak);
  r.retention = UnitByte(k.Damping);
  const uint32_t cell = DrawBits();
  SetCell(r, (cell & 1) ? 6 : 4, (cell & 2) ? 14 : 12, 2);
  system->Emit(r, views.data());
}

}  // namespace vv
