// A pane of glass breaking, a car window or a glass object of the track:
// shards fill the pane's box and fall, those near the point of impact are
// pushed out with it, some tumble through the atlas's frames, and the
// glass-break sound is asked for at most once every 350 ms.

#include <algorithm>
#include <cmath>

#include "world/CarParticleEmitter.h"
#include "world/EffectSettings.h"
#include "world/EffectSounds.h"
#include "world/ParticleEmitterFrame.h"
#include "world/ParticleSystem.h"

namespace vv {

namespace {

constexpr float kCarWindowPush = 5.0f;  // m/s out from the car's centre
constexpr float kGlassVolume = 0.6f;

// The pane's size on screen: its two largest extents (the smallest is its
// thickness; of equal ones the earlier counts as the smallest).
float PaneSize(const Vector3& e) {
  const float v[3] = {e.x, e.y, e.z};
  int thin = 0;
  for (int i = 1; i < 3; ++i)
    if (v[i] < v[thin]) thin = i;
  float sum = 0;
  for (int i = 0; i < 3; ++i)
    if (i != thin) sum += v[i] * v[i];
  return std::sqrt(sum);
}

}  // namespace

int GlassShardCount(const GlassSettings& k, const Vector3& e) {
  return std::max(k.Count, int(std::lround(float(k.Count) * 8.0f * e.x * e.y * e.z)));
}

void CarParticleEmitter::EmitGlass(const Matrix4& body, const Vector3& regionCentre, const Vector3& halfSizes,
                                   const Vector3& worldCentre, float pushRadius, const Vector3& velocity) {
  GlassPane pane;
  pane.carWindow = true;
  pane.box = {regionCentre, halfSizes};
  pane.matrix = body;
  pane.impactPoint = worldCentre;
  pane.pushRadius = pushRadius;
  pane.baseVelocity = velocity;
  Vector3 out = worldCentre - body.Translation();
  if (out.LengthSquared() > 0) out = out * (1.0f / out.Length());
  pane.impactVelocity = velocity + out * kCarWindowPush;
  EmitPane(pane);
}

void CarParticleEmitter::EmitPane(const GlassPane& pane) {
  ParticleSystem* system = System();
  if (!system) return;
  const Vector3 e = pane.box.halfExtents;
  const ViewFlags views = VisibleViews(*system, pane.impactPoint, PaneSize(e));
  if (!views.Any()) return;
  struct Pass {
    const GlassSettings* settings;
    uint8_t top;
  };
  const Pass windowPass[1] = {{&EffectSettings::glass[2], 0}};
  const Pass objectPasses[2] = {{&EffectSettings::glass[0], 0}, {&EffectSettings::glass[1], 2}};
  const Pass* passes = pane.carWindow ? windowPass : objectPasses;
  const int passCount = pane.carWindow ? 1 : 2;
  const Vector3 dv = pane.impactVelocity - pane.baseVelocity;
  const float push = 0.5f * dv.Length();
  for (int pass = 0; pass < passCount; ++pass) {
    const GlassSettings& k = *passes[pass].settings;
    const int n = GlassShardCount(k, e);
    for (int i = 0; i < n; ++i) {
      BillboardMotion m;
      const float s1 = DrawSigned();
      const float s2 = DrawSigned();
      const float s3 = DrawSigned();
      m.position = pane.matrix.TransformPoint(pane.box.centre + Vector3{e.x * s1, e.y * s2, e.z * s3});
      Vector3 v = pane.baseVelocity;
      const Vector3 d = m.position - pane.impactPoint;
      const float dl = d.Length();
      if (dl < pane.pushRadius) {
        v = v + dv;
        if (dl > 0.01f) v = v + d * (push / dl);
      }
      const float s4 = DrawSigned();
      const float s5 = DrawSigned();
      const float s6 = DrawSigned();
      m.velocity = v + Vector3{2 * s4, 2 * s5, 2 * s6};
      DrawSizeAndLife(m, k.Size, k.Life);
      m.acceleration = {0, -k.Gravity, 0};
      m.angleSpeed = k.AngleSpeed;
      ParticleRecord r;
      FillBillboard(*system, m, r);
      SetShardLook(r);
      SetCell(r, 12, passes[pass].top, 1);
      if (DrawUnit() > k.NonAnimatedPropability) r.cell[3] |= kAnimatedCell;
      system->Emit(r, views.data());
    }
  }
  effectSounds.Request(effectSounds.glassBreak, pane.impactPoint, kGlassVolume);
}

}  // namespace vv
