/*
 * Geometry, spring and ray helpers that a tracker's update strings together. BuildLookAt writes
 * the node's frame and field of view from an eye and a target; ApplyShake then disturbs that
 * finished frame and so must follow it, while StepShake advances the spring for the next update.
 * ShakeAmount supplies the value that sets the spring off. The ray helpers need the current track
 * and report no hit without one.
 */
#include "camera/CameraTracker.h"

#include <algorithm>
#include <cmath>

#include "camera/Camera.h"
#include "camera/CameraContext.h"
#include "camera/CameraParticipant.h"
#include "camera/CameraTrackerSettings.h"
#include "car/TrackServices.h"
#include "physics/CollisionMesh.h"
#include "render/CameraNode.h"

namespace vv {

void CameraTracker::BuildLookAt(const Vector3& eye, const CameraTracker& tracker, const Vector3& target,
                                CameraNode& node) {
  const CameraContext& context = CameraContext::Current();
  const CameraParticipant* participant = context.participant;
  if (participant && participant->LookBackChanged() && context.node) context.node->ResetViewHistory();
  node.local.SetTranslation(eye);
  Vector3 d = target - eye;
  Vector3 forward = d;
  if (tracker.GetType() == 1 && participant && participant->IsLookingBack()) forward = -d;
  // With eye and target on the same point this makes forward (0, 0, 1) after Normalize, which
  // would otherwise have no length to divide by. The test on right does the same for a view
  // straight up or down.
  if (forward.LengthSquared() < 0.000001f) forward.z = 0.001f;
  forward.Normalize();
  Vector3 right{forward.z, 0.0f, -forward.x};
  if (right.LengthSquared() < 0.000001f) right.x = 0.001f;
  right.Normalize();
  const Vector3 up = forward.Cross(right);
  node.local.SetRow(0, right);
  node.local.SetRow(1, up);
  node.local.SetRow(2, forward);
  const ZoomComponent* zoom = tracker.owner_ ? tracker.owner_->zoom.get() : nullptr;
  if (zoom) node.fov = zoom->GetFov(zoom->UsesDistance() ? std::max(d.Length(), 0.1f) : 0.1f);
}

void CameraTracker::ApplyShake(Matrix4& matrix, float shake) {
  const CameraShakeSettings& s = CameraShakeSettings::Get();
  matrix.m[3][1] += s.verticalFactor * shake;
  const float angle = s.rollFactor * shake;
  const float c = std::cos(angle), n = std::sin(angle);
  const Vector3 right = matrix.Row(0), up = matrix.Row(1);
  matrix.SetRow(0, right * c + up * n);
  matrix.SetRow(1, right * -n + up * c);
}

void CameraTracker::StepShake(float& shake, float& velocity) {
  const CameraShakeSettings& s = CameraShakeSettings::Get();
  // With the default 0.4 and 0.05, a shake of 1 at rest gets velocity -0.4 and becomes 0.6, then
  // velocity -0.62 and -0.02.
  velocity -= s.springCoef * shake + s.springDamp * velocity;
  shake += velocity;
}

bool CameraTracker::CastObstacleRay(const Vector3& origin, const Vector3& direction, float maxLength,
                                    float& distance) {
  TrackServices* track = currentTrackServices;
  const CollisionMesh* mesh = track ? track->GetCollisionMesh() : nullptr;
  if (!mesh) return false;
  RayQuery query;
  query.maxLength = maxLength;
  query.surfaces = track->GetPhysicsSurfaces();
  RayHit hit;
  if (!mesh->CastRayEx(query, origin, direction, &hit, kLayerMask)) return false;
  distance = hit.distance;
  return true;
}

bool CameraTracker::GroundHeight(const Vector3& point, float probeLength, float& height) {
  const Vector3 start{point.x, point.y + probeLength * 0.5f, point.z};
  float distance = 0.0f;
  if (!CastObstacleRay(start, {0.0f, -1.0f, 0.0f}, probeLength, distance)) return false;
  height = start.y - distance;
  return true;
}

void CameraTracker::Heading(const Matrix4& m, float& hx, float& hz) {
  hx = m.m[2][0];
  hz = m.m[2][2];
  if (hx * hx + hz * hz <= 0.001f) {
    // A nose pitched up tips the up axis backwards, so it is negated there to keep the heading.
    const float sign = m.m[2][1] < 0.0f ? 1.0f : -1.0f;
    hx = sign * m.m[1][0];
    hz = sign * m.m[1][2];
  }
}

void CameraTracker::SmoothYaw(float& yaw, float hx, float hz, float stiffness, float dt) {
  constexpr float kPi = 3.14159265358979f, kTwoPi = 2.0f * kPi;
  const float goal = std::atan2(hx, hz) + kPi;
  float diff = goal - yaw;
  // Goal and yaw both lie within one turn, so a single correction is enough: from yaw 6.0 to goal
  // 0.2, -5.8 becomes about 0.48.
  if (diff > kPi) diff -= kTwoPi;
  else if (diff < -kPi) diff += kTwoPi;
  yaw += diff * (1.0f - std::pow(stiffness, dt));
  yaw = std::fmod(yaw, kTwoPi);
  if (yaw < 0.0f) yaw += kTwoPi;
  // Adding a full turn to a tiny negative yaw can round to the full turn itself, which is outside
  // the range.
  if (yaw >= kTwoPi) yaw = 0.0f;
}

Vector3 CameraTracker::TurnAboutY(const Vector3& o, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {o.x * c + o.z * s, o.y, -o.x * s + o.z * c};
}

bool CameraTracker::ShakeAmount(float strength, float& shake) const {
  if (!owner_ || owner_->updateCount < kShakeAfterUpdates) return false;
  const CameraShakeSettings& s = CameraShakeSettings::Get();
  if (!(strength > s.minInput)) return false;
  // With the defaults a strength of 30 gives 0.1 * (30 - 20) = 1, and 40 or more gives 2.
  shake = s.scaleInput * (std::min(strength, s.maxInput) - s.minInput);
  return true;
}

}  // namespace vv
