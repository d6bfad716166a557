#include "camera/StuntCameraTracker.h"

#include <algorithm>
#include <cmath>

#include "camera/CameraContext.h"
#include "camera/CameraParticipant.h"
#include "camera/CameraTrackerSettings.h"
#include "car/TrackServices.h"
#include "render/CameraNode.h"

namespace vv {

namespace {
constexpr float kPi = 3.14159265358979f;
}  // namespace

StuntCameraTracker::StuntCameraTracker(Camera* owner) : CameraTracker(owner) { MapStuntCameraTrackerSettings(); }

std::unique_ptr<CameraTracker> StuntCameraTracker::Clone(Camera* owner) const {
  std::unique_ptr<StuntCameraTracker> copy(new StuntCameraTracker(owner));
  copy->otherSide = otherSide;
  copy->groundBoost = groundBoost;
  return copy;
}

void StuntCameraTracker::Activate(CameraNode*, RigidBody*, RigidBody*) {
  otherSide = false;
  groundBoost = 0.0f;
}

float StuntCameraTracker::Tilt(float y) {
  const StuntCameraTrackerSettings& s = StuntCameraTrackerSettings::Get();
  float w = 0.0f;
  if (y >= s.maxTiltHeight) w = 1.0f;
  if (y <= s.minTiltHeight) w = 0.0f;
  else if (y < s.maxTiltHeight)
    w = 0.5f - 0.5f * std::cos(kPi * (y - s.minTiltHeight) / (s.maxTiltHeight - s.minTiltHeight));
  return s.maxTiltAngle * kPi * w;
}

Vector3 StuntCameraTracker::OpenSideEye(const Vector3& t, const Vector3& sight, float length) {
  Vector3 away{-sight.x, 0.0f, -sight.z};
  const float flat = away.Length();
  away = flat > 1e-4f ? away / flat : Vector3{1.0f, 0.0f, 0.0f};
  const Vector3 offset = away * (length * kOpenSideLean) + Vector3{0.0f, length * kOpenSideRise, 0.0f};
  const float reach = offset.Length();
  float hit = 0.0f;
  if (CastObstacleRay(t, offset / reach, reach + kSightMargin, hit))
    return t + offset * (std::max(hit - kSightMargin, 0.0f) / reach);
  return t + offset;
}

bool StuntCameraTracker::Update(float, CameraNode& node) {
  const CameraContext& context = CameraContext::Current();
  const StuntCameraTrackerSettings& s = StuntCameraTrackerSettings::Get();
  const Vector3 t = CameraContext::Frame(context.secondaryTarget).Translation();
  const Vector3 v = context.participant ? context.participant->StoredHeading() : Vector3{0.0f, 0.0f, 1.0f};
  const float tilt = Tilt(t.y);
  const Vector3 h = v * (s.cameraDistance * std::cos(tilt));
  Vector3 eye = otherSide ? t + h : t - h;
  eye.y += s.cameraDistance * std::sin(tilt);

  groundBoost *= kBoostDecay;
  float ground = 0.0f;
  if (GroundHeight(eye, kGroundProbe, ground) && eye.y <= ground + kGroundClearance)
    groundBoost = ground + kGroundClearance - eye.y;
  eye.y += groundBoost;
  if (currentTrackServices && currentTrackServices->HasWaterPlane()) eye.y = std::max(eye.y, kWaterFloor);

  // Behind a post or a wall the view would be filled by it: the eye moves
  // along its line to the driver until nothing solid is between them. A
  // driver lying against it would leave the eye in it (or past it): the
  // camera then looks down on him from above his open side.
  const Vector3 sight = eye - t;
  const float length = sight.Length();
  float hit = 0.0f;
  if (length > kMinSight && CastObstacleRay(t, sight / length, length + kSightMargin, hit)) {
    if (hit - kSightMargin >= kCloseSight) eye = t + sight * (std::min(hit - kSightMargin, length) / length);
    else eye = OpenSideEye(t, sight, length);
  }

  // The view keeps the field of view of the camera shown before.
  const float fov = node.fov;
  BuildLookAt(eye, *this, t, node);
  node.fov = fov;
  return true;
}

}  // namespace vv
