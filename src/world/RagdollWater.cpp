/*
 * Adds water lift and drag to one body's force and torque, and damps its spin, against the plane y
 * = 0. The body's box is sampled at 64 points; the share below the plane scales both forces, and
 * the mean of those points is where they act. Both strengths come from one settings object, which
 * the first call that needs it registers with the property database.
 */
#include "world/RagdollWater.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/PropertyDb.h"
#include "physics/BodyShape.h"
#include "physics/RigidBody.h"
#include "world/ObjectParticles.h"
#include "world/ParticleSystem.h"

namespace vv {

namespace {

bool mapped = false;

}  // namespace

RagdollWaterSettings& RagdollWater() {
  static RagdollWaterSettings settings;
  // The flag is set before the database is looked up, so registration is tried once. The settings
  // are static, which keeps the address given to the table valid.
  if (!mapped) {
    mapped = true;
    static const PropertyMapping kMappings[] = {
        {"Buoyancy", 0x407, offsetof(RagdollWaterSettings, Buoyancy)},
        {"WaterDrag", 0x407, offsetof(RagdollWaterSettings, WaterDrag)},
        {nullptr, 0, 0},
    };
    if (PropertyDb* db = GetPropertyDb()) db->AddMappedTable("Settings.Ragdoll.Water", kMappings, TABLE_PERSISTENT, &settings);
  }
  return settings;
}

bool ApplyRagdollWaterForces(RigidBody& body, bool hasWaterPlane) {
  if (!hasWaterPlane || !body.shape) return false;
  const RagdollWaterSettings& k = RagdollWater();
  const BoxShape& box = body.shape->box;
  const Vector3& h = box.halfExtents;
  const Vector3 lo = box.centre - h, size = h * 2.0f;
  // The largest half extent: 0.1, 0.3 and 0.2 give 0.3. The negated test below also turns away a
  // NaN height.
  const float reach = std::max({2.0f * h.x, 2.0f * h.y, 2.0f * h.z}) * 0.5f;
  const Vector3 position = body.Position();
  if (!(position.y < reach)) return false;

  const Matrix4& m = body.transform;
  constexpr float kThird = 1.0f / 3.0f;
  int submerged = 0;
  Vector3 sum;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int l = 0; l < 4; ++l) {
        // Steps 0 to 3 of a third put samples on both opposite faces: a side of 0.6 is sampled at
        // 0, 0.2, 0.4 and 0.6.
        const Vector3 local = lo + Vector3{float(i) * size.x, float(j) * size.y, float(l) * size.z} * kThird;
        const Vector3 world = m.TransformPoint(local);
        if (!(world.y < 0.0f)) continue;
        ++submerged;
        sum += world;
      }
  if (submerged == 0) return false;

  const Vector3 centroid = sum * (1.0f / float(submerged));
  // 0.015625 is 1/64, so 16 points under water give 0.25.
  const float fraction = float(submerged) * 0.015625f;
  const Vector3 lever = centroid - position;
  const Vector3 lift{0.0f, body.mass * 9.81f * fraction * k.Buoyancy, 0.0f};
  body.force += lift;
  body.torque += lever.Cross(lift);

  const Vector3& v = body.linearVelocity;
  const float speed2 = v.LengthSquared();
  if (speed2 > 0.0f) {
    const Vector3 u = v * (1.0f / std::sqrt(speed2));
    const float dx = u.Dot(m.Row(0)), dy = u.Dot(m.Row(1)), dz = u.Dot(m.Row(2));
    // The squared direction components weight the three face areas, so motion straight along the
    // box's x axis meets the full 4 * h.y * h.z.
    const float area = dx * dx * (4.0f * h.y * h.z) + dy * dy * (4.0f * h.x * h.z) + dz * dz * (4.0f * h.x * h.y);
    const Vector3 drag = u * (-(area * speed2 * 250.0f) * fraction * k.WaterDrag);
    body.force += drag;
    body.torque += lever.Cross(drag);
  }
  // A fixed 0.5% per call, whatever the length of the step.
  body.angularVelocity *= 0.995f;

  // Just gone through the surface: sunk less than it falls in 0.02 s.
  if (position.y < 0.0f && v.y < 0.0f && 0.02f * v.y < position.y) {
    const float speed = std::sqrt(speed2);
    if (speed > 0.1f)
      if (ParticleSystem* system = ParticleSystem::Instance()) EmitWaterSplash(*system, position, reach, speed);
  }
  return true;
}

}  // namespace vv
