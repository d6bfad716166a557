/*
 * Builds the particles of smoke, fire, impacts, breaking objects, water splashes and vapour. Each
 * effect takes its block from EffectSettings, finds the views that can see its point and returns
 * early when there are none, then fills a BillboardMotion with random values and converts it to a
 * ParticleRecord for the system. Billboards go through FillBillboard and Emit; streaks and shards
 * go through FillLaunch and their own emit calls. No state is kept here between calls apart from
 * the random generator's, so the order of the draws decides which value each property gets.
 */
#include "world/ObjectParticles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "world/EffectSettings.h"
#include "world/EffectSounds.h"
#include "world/ParticleEmitterFrame.h"
#include "world/ParticleSystem.h"

namespace vv {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// A 2 x 2 cell at (left or left + 2, top or top + 2).
void PairCell(ParticleRecord& r, uint8_t left, uint8_t top, bool varyTop) {
  // One draw serves both choices, bit 0 for the column and bit 1 for the row: left 8 and top 8
  // with both bits set give the cell from (10, 10) to (12, 12).
  const uint32_t bits = DrawBits();
  SetCell(r, uint8_t(left + ((bits & 1) ? 2 : 0)), uint8_t(top + (varyTop && (bits & 2) ? 2 : 0)), 2);
}

// The billboard's colour, start angle, fade peak and retention, and into
// the views.
void EmitBillboard(ParticleSystem& system, const ViewFlags& views, const BillboardMotion& m, uint32_t color,
                   float fadePeak, uint8_t retention, ParticleRecord& r) {
  // FillBillboard sets neither the angle nor the cell, so the caller must have put both into the
  // record already.
  FillBillboard(system, m, r);
  r.color = color;
  r.fadePeak = UnitByte(fadePeak);
  r.retention = retention;
  system.Emit(r, views.data());
}

// One value u drawn for both: life = min + u² range, grow = min + (1 - u²)
// range, so short-lived puffs grow more.
void LifeAndGrow(BillboardMotion& m, const EffectRange& life, const EffectRange& grow, float growScale) {
  const float u = DrawUnit();
  // Squaring favours short lives. For a life range of 1 to 3 and u = 0.5, u2 is 0.25, so life is
  // 1.5 and growth lies three quarters up its range.
  const float u2 = u * u;
  m.life = life.min + u2 * (life.max - life.min);
  m.growPerSecond = growScale * (grow.min + (1.0f - u2) * (grow.max - grow.min));
}

// A smoke or fire billboard's size and point; false when no view sees it.
bool StartTrail(const ParticleSystem& system, const SmokeTrailSettings& k, const Vector3& p, float sizeScale,
                BillboardMotion& m, ViewFlags& views) {
  // The size is drawn before the visibility test because the test depends on it; a larger puff is
  // seen from further away.
  m.size = RandomIn(k.SizePerRadius) * sizeScale;
  views = VisibleViews(system, p, m.size);
  m.position = p;
  return views.Any();
}

// A puff of dust or vapour of `radius` (its size and growth scale with it)
// from the motion's point, velocity and acceleration.
template <class Settings>
void EmitPuff(ParticleSystem& system, const ViewFlags& views, BillboardMotion& m, float radius, const Settings& k) {
  // Size follows the radius but growth only its square root, so a radius of 4 gives four times the
  // size and twice the growth. Position and velocity must be set by the caller.
  m.size = RandomIn(k.Size) * radius;
  m.growPerSecond = RandomIn(k.Grow) * std::sqrt(radius);
  m.life = RandomIn(k.Life);
  const float alpha = RandomIn(k.Alpha);
  m.angleSpeed = DrawSigned() * k.AngleSpeed;
  ParticleRecord r;
  r.angle = uint16_t(DrawBits() & 1023);
  PairCell(r, 8, 8, true);
  EmitBillboard(system, views, m, TintedColor(system, 1.0f, ColorByte(alpha * 255.0f)), k.FadePeak, 255, r);
}

}  // namespace

bool MaterialSparks(int material) {
  return material == 4 || material == 5 || material == 10 || (material >= 12 && material <= 19);
}

void EmitSmokeTrail(ParticleSystem& system, const Vector3& p, float sizeScale, float alphaScale) {
  const SmokeTrailSettings& k = EffectSettings::smokeTrail;
  BillboardMotion m;
  ViewFlags views;
  if (!StartTrail(system, k, p, sizeScale, m, views)) return;
  // Separate named draws fix which random value goes to which axis.
  const float s1 = DrawSigned(), s2 = DrawSigned(), s3 = DrawSigned();
  m.velocity = Vector3{s1, s2, s3} * k.Spread;
  LifeAndGrow(m, k.Lifetime, k.Grow, 1.0f);
  m.angleSpeed = DrawSigned() * k.AngleSpeed;
  ParticleRecord r;
  r.angle = uint16_t(DrawBits() & 1023);
  const uint32_t bits = DrawBits();
  // The two low bits choose among four cells, left 4 or 6 and top 12 or 14, each 2 wide.
  SetCell(r, (bits & 1) ? 6 : 4, (bits & 2) ? 14 : 12, 2);
  // alphaScale affects the opacity only: Alpha 0.5 with a scale of 0.5 gives 63.75, rounded to 64.
  // The colour itself is the system's tint.
  EmitBillboard(system, views, m, TintedColor(system, 1.0f, ColorByte(k.Alpha * alphaScale * 255.0f)), k.FadePeak,
                UnitByte(k.Damping), r);
}

void EmitFire(ParticleSystem& system, const Vector3& velocity, const Vector3& p, float sizeScale, float alphaScale) {
  const SmokeTrailSettings& k = EffectSettings::fire;
  BillboardMotion m;
  ViewFlags views;
  if (!StartTrail(system, k, p, sizeScale, m, views)) return;
  m.velocity = velocity;
  m.acceleration = {0.0f, RandomIn(k.AccelerationY), 0.0f};
  const uint32_t grey = ColorByte(RandomIn(k.ColorRange) * 255.0f);
  // Packed as alpha, red, green, blue from the top byte down; full alpha and a grey of 0.5 give
  // 0xFF808080. Unlike smoke, fire ignores the system's tint.
  const uint32_t color = ColorByte(k.Alpha * alphaScale * 255.0f) << 24 | grey << 16 | grey << 8 | grey;
  // Growth is multiplied by the size that StartTrail drew, so large and small flames swell in
  // proportion.
  LifeAndGrow(m, k.Lifetime, k.Grow, m.size);
  m.angleSpeed = DrawSigned() * k.AngleSpeed;
  ParticleRecord r;
  r.angle = uint16_t(DrawBits() & 1023);
  // About one flame in four uses one of two small cells; the others share the 4 x 4 one.
  if (DrawUnit() > 0.75f)
    SetCell(r, (DrawBits() & 1) ? 10 : 8, 2, 2);
  else
    SetCell(r, 12, 8, 4);
  EmitBillboard(system, views, m, color, k.FadePeak, 255, r);
}

void EmitObjectFire(ParticleSystem& system, const Matrix4& matrix, const BoxShape& box, float amount) {
  const Vector3& h = box.halfExtents;
  // One signed draw per axis scales the half extents, giving a point in the box that the matrix
  // then carries into the world.
  const float s1 = DrawSigned(), s2 = DrawSigned(), s3 = DrawSigned();
  const Vector3 point = matrix.TransformPoint(box.centre + Vector3{h.x * s1, h.y * s2, h.z * s3});
  // On equal lengths x wins over y and y over z, so a cube burns along its x axis.
  const int longest = h.x >= h.y && h.x >= h.z ? 0 : (h.y >= h.z ? 1 : 2);
  Vector3 axis = matrix.Row(longest);
  if (axis.y < 0.0f) axis = -axis;
  const float u = DrawUnit();
  // One draw links speed and size, so faster flames are smaller: with amount 2 and u = 0.5 the
  // speed is 3.5 and the size scale 0.75 * 2 * 0.15 = 0.225.
  EmitFire(system, axis * (3.0f + u), point, (1.0f - u / 2.0f) * amount * 0.15f, 1.0f);
}

void EmitObjectImpact(ParticleSystem& system, const Vector3& hit, float speed, int material,
                      const Vector3& halfExtents) {
  // The speed serves as the size term, so harder impacts are shown at a greater distance.
  const ViewFlags views = VisibleViews(system, hit, speed);
  if (!views.Any()) return;
  if (MaterialSparks(material)) {
    const ObjectSparkSettings& k = EffectSettings::objectSpark;
    const DebrisSettings& spark = EffectSettings::spark;
    // The limit is applied before rounding: speed 10 with an AmountScale of 2 asks for 20 sparks,
    // and a MaxCount of 16 keeps it at 16.
    const int count = int(std::lround(std::min(speed * k.AmountScale, float(k.MaxCount))));
    for (int i = 0; i < count; ++i) {
      BillboardMotion m;
      const float s1 = DrawSigned(), s3 = DrawSigned();
      m.position = hit + Vector3{s1, 0.0f, s3} * k.RandomPos;
      const float spread = RandomIn(k.HitSpread);
      const float t1 = DrawSigned(), t3 = DrawSigned();
      m.velocity = Vector3{t1, 0.0f, t3} * spread + Vector3{0.0f, RandomIn(k.Upwards), 0.0f};
      ParticleRecord r;
      // Slow sparks become small spinning billboards; fast ones are drawn as streaks, which need
      // FillLaunch's units per second instead of units per tick.
      if (m.velocity.Length() <= k.HitVelocityThreshold) {
        m.size = RandomIn(spark.Size);
        m.life = RandomIn(k.Life);
        m.acceleration = {0.0f, -spark.Gravity, 0.0f};
        m.angleSpeed = spark.AngleSpeed;
        r.angle = uint16_t(DrawBits() & 1023);
        SetCell(r, uint8_t(4 + (DrawBits() & 3)), 11, 1);
        EmitBillboard(system, views, m, 0xFFFFFFFFu, 76.0f / 255.0f, 252, r);
      } else {
        m.size = RandomIn(k.Size);
        m.life = RandomIn(k.Life);
        m.acceleration = {0.0f, -9.81f, 0.0f};
        FillLaunch(system, m, r);
        r.color = 0xFFFFFFFFu;
        SetCell(r, 6, uint8_t(8 + (DrawBits() & 1)), 2, 1);
        system.EmitStreak(r, views.data());
      }
    }
    return;
  }
  const ObjectDustSettings& k = EffectSettings::objectDust;
  if (!(speed > k.HitVelocityThreshold)) return;
  const float largest = std::max({halfExtents.x, halfExtents.y, halfExtents.z});
  float radius = k.ObjectRadiusFactor * largest * std::sqrt(speed) * k.ObjectImpactFactor;
  // A radius under the minimum raises no dust at all, while one over the maximum is only limited.
  // For factors 0.5 and 1, a largest half extent of 2 and speed 9, the radius is 0.5 * 2 * 3 = 3.
  if (radius < k.RadiusRange.min) return;
  radius = std::min(radius, k.RadiusRange.max);
  BillboardMotion m;
  m.position = hit;
  m.velocity = {0.0f, RandomIn(k.Upwards), 0.0f};
  EmitPuff(system, views, m, radius, k);
}

void EmitObjectDebris(ParticleSystem& system, const Matrix4& matrix, const Vector3& centre, const Vector3& velocity,
                      int block, const BoxShape& box) {
  // Any block other than 1 is treated as shards, here and where the cell is chosen.
  const ObjectDebrisSettings& k = EffectSettings::objectDebris[block == 1 ? 1 : 0];
  const ViewFlags views = VisibleViews(system, centre, 1.0f);
  if (!views.Any()) return;
  const Vector3& e = box.halfExtents;
  // Eight times the product of the half extents is the full volume: extents 0.5, 0.5 and 1 give 2,
  // so a CountPerVolume of 10 asks for 20 pieces. The clamp needs MinCount to be no greater than
  // MaxCount.
  const int count = std::clamp(int(std::lround(k.CountPerVolume * 8.0f * e.x * e.y * e.z)), k.MinCount, k.MaxCount);
  for (int i = 0; i < count; ++i) {
    BillboardMotion m;
    const float s1 = DrawSigned(), s2 = DrawSigned(), s3 = DrawSigned();
    m.position = matrix.TransformPoint(box.centre + Vector3{e.x * s1, e.y * s2, e.z * s3});
    const Vector3 out = m.position - centre;
    const float distance = out.Length();
    // A piece almost at the centre has no usable direction; the zero vector avoids a division by
    // nearly nothing and leaves it the upward and inherited velocity.
    const Vector3 d = distance > 0.01f ? out * (1.0f / distance) : Vector3{};
    m.velocity = d * RandomIn(k.BaseSpreadVelocity) + Vector3{0.0f, RandomIn(k.Upwards), 0.0f} + velocity;
    m.acceleration = {0.0f, -k.Gravity, 0.0f};
    DrawSizeAndLife(m, k.Size, k.Life);
    m.angleSpeed = DrawSigned() * k.AngleSpeed * 0.04f;
    ParticleRecord r;
    FillLaunch(system, m, r);
    r.color = 0xFFFFFFFFu;
    const uint32_t cell = DrawBits();
    if (block == 1) {
      SetCell(r, 6, uint8_t(8 + (cell & 1)), 2, 1);
      system.EmitStreak(r, views.data());
    } else {
      // Bits 0 and 1 pick the column and bits 2 and 3 the row: a low nibble of 13 gives column 1
      // and row 4 + 3 = 7.
      SetCell(r, uint8_t(cell & 3), uint8_t(4 + ((cell >> 2) & 3)), 1);
      system.EmitShard(r, views.data());
    }
  }
}

void EmitWaterSplash(ParticleSystem& system, const Vector3& position, float sizeScale, float force) {
  const WaterSplashSettings& k = EffectSettings::waterSplash;
  const Vector3 p{position.x, 0.0f, position.z};
  const float peak = k.PeakVolumeAtForce;
  // Requested before the view test, so a splash out of sight is still heard. Force 5 against a
  // peak of 10 gives volume 0.5; larger forces stay at 1, as does a peak of zero, which must not
  // be divided by.
  effectSounds.Request(effectSounds.splash, p, peak > 0.0f ? std::min(force, peak) / peak : 1.0f);
  const ViewFlags views = VisibleViews(system, p, sizeScale);
  if (!views.Any()) return;
  for (int i = 0; i < k.NumParticles; ++i) {
    // Spreads the particles evenly round a circle: of 16, number 4 has a quarter turn and leaves
    // along +x.
    const float a = kTwoPi * float(i) / float(k.NumParticles);
    const float sa = std::sin(a), ca = std::cos(a);
    BillboardMotion spray;
    spray.position = p + Vector3{k.SplashRadius * sa * sizeScale, 0.0f, k.SplashRadius * ca * sizeScale};
    const float vx = RandomIn(k.VelocitySpread) * sa * force;
    const float vy = RandomIn(k.VelocityUp) * force;
    const float vz = RandomIn(k.VelocitySpread) * ca * force;
    spray.velocity = {vx, vy, vz};
    spray.acceleration = {0.0f, -k.Gravity, 0.0f};
    spray.size = RandomIn(k.Size);
    spray.growPerSecond = RandomIn(k.Grow);
    spray.life = RandomIn(k.Lifetime);
    const float alpha = RandomIn(k.Alpha);
    spray.angleSpeed = DrawSigned() * k.AngleSpeed;
    ParticleRecord r;
    r.angle = uint16_t(DrawBits() & 1023);
    const uint8_t left = (DrawBits() & 1) ? 12 : 8;
    SetCell(r, left, 12, 4);
    const uint32_t white = ColorByte(alpha * 255.0f) << 24 | 0xFFFFFFu;
    EmitBillboard(system, views, spray, white, k.FadePeak, UnitByte(k.Damping), r);

    // Each spray particle has a flatter partner in the same direction, sharing its cell and start
    // angle. Its speed, size and life come straight from the settings, so neither force nor
    // sizeScale alters the ring.
    BillboardMotion ring;
    ring.position = p + Vector3{k.SplashRadius * sa, 0.0f, k.SplashRadius * ca};
    ring.velocity = {k.RingSpeed * sa, 0.1f, k.RingSpeed * ca};
    ring.size = k.RingSize;
    ring.growPerSecond = k.RingGrow;
    ring.life = k.RingLifetime;
    ring.angleSpeed = DrawSigned() * k.AngleSpeed;
    ParticleRecord q;
    q.angle = r.angle;
    SetCell(q, left, 12, 4);
    EmitBillboard(system, views, ring, ColorByte(k.Alpha.max * 255.0f) << 24 | 0xFFFFFFu, k.FadePeak, 249, q);
  }
}

void EmitVapor(ParticleSystem& system, const Vector3& p) {
  const VaporSettings& k = EffectSettings::vapor;
  const ViewFlags views = VisibleViews(system, p, 1.0f);
  if (!views.Any()) return;
  const float radius = RandomIn(k.RadiusRange);
  BillboardMotion m;
  m.position = p;
  m.velocity = {0.0f, RandomIn(k.Upwards), 0.0f};
  // A second, separate draw from Upwards sets the pull against the rise: a draw of 2 gives -0.6.
  m.acceleration = {0.0f, -0.3f * RandomIn(k.Upwards), 0.0f};
  EmitPuff(system, views, m, radius, k);
}

}  // namespace vv
