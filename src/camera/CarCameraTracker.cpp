/*
 * Chase tracker that follows the secondary target's frame. Each update eases a yaw towards its
 * heading, runs a spring on its vertical speed, turns the owner's local offset by both, lets one
 * of two obstacle routines adjust it, and ends in the shared look-at and shake steps. Activate
 * resets the state carried from one update to the next. The springs and easings use fixed
 * per-update factors, so only the yaw depends on dt.
 */
#include "camera/CarCameraTracker.h"

#include <algorithm>
#include <cmath>

#include "camera/Camera.h"
#include "camera/CameraContext.h"
#include "camera/CameraParticipant.h"
#include "camera/CameraTrackerSettings.h"
#include "car/GameRaceState.h"
#include "car/TrackServices.h"
#include "physics/RigidBody.h"
#include "render/CameraNode.h"

namespace vv {

namespace {
constexpr float kPi = 3.14159265358979f;
}  // namespace

CarCameraTracker::CarCameraTracker(Camera* owner) : CameraTracker(owner) { MapCameraTrackerSettings(); }

// Copies the yaw, stiffness and ground settings; the spring, shake and reach state stays as
// construction set it.
std::unique_ptr<CameraTracker> CarCameraTracker::Clone(Camera* owner) const {
  std::unique_ptr<CarCameraTracker> copy(new CarCameraTracker(owner));
  copy->yaw = yaw;
  std::copy(stiffness, stiffness + 3, copy->stiffness);
  copy->minGround = minGround;
  copy->clampGround = clampGround;
  return copy;
}

void CarCameraTracker::Activate(CameraNode* node, RigidBody* primary, RigidBody* secondary) {
  if (!primary || !secondary) return;
  if (node) {
    const Matrix4& s = CameraContext::Frame(secondary);
    // The half-turn matches the goal in SmoothYaw, so the view does not swing round after
    // activation.
    yaw = std::atan2(s.m[2][0], s.m[2][2]) + kPi;
  }
  verticalOffset = verticalVelocity = groundBoost = liftOffset = liftVelocity = 0.0f;
  shake = shakeVelocity = 0.0f;
  Vector3 o;
  if (owner_ && owner_->position) owner_->position->GetLocalOffset(o);
  distance = reach = o.Length();
}

void CarCameraTracker::Shake(float strength) {
  const CameraParticipant* participant = CameraContext::Current().participant;
  if (participant && participant->DriverRagdollSegment()) return;
  // A refused strength leaves a running shake as it is; an accepted one overwrites it but keeps
  // its velocity.
  ShakeAmount(strength, shake);
}

bool CarCameraTracker::Update(float dt, CameraNode& node) {
  const CameraContext& context = CameraContext::Current();
  const CameraParticipant* participant = context.participant;
  const bool lookingBack = participant && participant->IsLookingBack();

  // The followed frame; a thrown driver's segment is turned so that its
  // y axis leads.
  Matrix4 m = CameraContext::Frame(context.secondaryTarget);
  float yawStiffness = stiffness[1];
  if (participant && context.secondaryTarget && participant->DriverRagdollSegment() == context.secondaryTarget) {
    Matrix4 turn;
    turn.SetRow(1, {0.0f, 0.0f, -1.0f});
    turn.SetRow(2, {0.0f, 1.0f, 0.0f});
    const Matrix4 s = m;
    Matrix4::MultiplyRotation(m, turn, s);
    yawStiffness = kRagdollStiffness;
  }

  // The heading, from the up axis when the car points straight up or
  // down; the yaw follows it the short way round and stays in [0, 2pi).
  float hx = 0.0f, hz = 0.0f;
  Heading(m, hx, hz);
  SmoothYaw(yaw, hx, hz, yawStiffness, dt);

  // The offset and the vertical spring.
  Vector3 o;
  owner_->position->GetLocalOffset(o);
  distance = o.Length();
  const CarCameraTrackerSettings& c = CarCameraTrackerSettings::Get();
  const float vy = context.secondaryTarget ? context.secondaryTarget->linearVelocity.y : 0.0f;
  const float g = std::clamp(c.verticalVelocityScalar * vy, c.verticalVelocityMin, c.verticalVelocityMax);
  // The offset settles where it equals g. With the default settings and a vertical speed of 2, g
  // is 0.5 and the first update from rest moves the offset by 0.05.
  verticalVelocity -= (verticalOffset - g) * c.springCoef + verticalVelocity * c.springDamp;
  verticalOffset += verticalVelocity;

  // Behind the car, pitched by the spring.
  if (!lookingBack) {
    // The negation cancels the half-turn held in yaw: with no pitch, a local z of -5 ends up 5
    // behind the car. Looking back skips it, so the same offset lands 5 ahead.
    o.x = -o.x;
    o.z = -o.z;
    const float a = verticalOffset * c.rotateFactor;
    const float ca = std::cos(a), sa = std::sin(a);
    o = {o.x, o.y * ca - o.z * sa, o.y * sa + o.z * ca};
  }

  // The look-at point, the offset turned by the yaw.
  const Vector3 target = (owner_->target ? owner_->target->GetTarget() : Vector3{}) + node.local.Row(1) * verticalOffset;
  o = TurnAboutY(o, yaw);

  // Clear of obstacles, above the water.
  const Vector3 base = m.Translation();
  const GameRaceState* game = GameRaceState::Instance();
  if (game && game->RulesKind() == GameRaceState::kRulesStunt) AvoidObstaclesStunt(o, base);
  else AvoidObstacles(o, base);
  Vector3 eye = base + o;
  if (currentTrackServices && currentTrackServices->HasWaterPlane()) eye.y = std::max(eye.y, kWaterFloor);

  // Until this call node.local still holds the previous update's frame, whose up row shifted the
  // look-at point above.
  BuildLookAt(eye, *this, target, node);
  ApplyShake(node.local, shake);
  StepShake(shake, shakeVelocity);
  return true;
}

void CarCameraTracker::AvoidObstacles(Vector3& o, const Vector3& base) {
  // Reach recovers 2% of the gap per update: from 5 with distance 10 it becomes 5.1.
  reach = 0.02f * distance + 0.98f * reach;
  groundBoost *= 0.98f;
  const Vector3 desired = base + o;
  float ground = 0.0f;
  // The term ground + o.y - desired.y equals the ground under the eye minus base.y, so the boost
  // is fed only when that ground is not below the car's origin.
  if (GroundHeight(desired, 2.0f, ground) && desired.y <= ground + o.y)
    groundBoost = 0.02f * (ground + o.y - desired.y) + 0.98f * groundBoost;

  // Raised by the boost and shortened to keep its length.
  const float y = groundBoost + o.y;
  const float horizontal = std::sqrt(o.x * o.x + o.z * o.z);
  // Keeps the offset's length at distance: with distance 5 and y 3 the horizontal part becomes 4.
  // When y uses up the whole distance, it becomes 0.
  const float s = y * y < distance * distance && horizontal > 0.0f ? std::sqrt(distance * distance - y * y) / horizontal
                                                                    : 0.0f;
  const Vector3 a{o.x * s, y, o.z * s};
  const float length = a.Length();
  const Vector3 u = length > 0.0f ? a / length : Vector3{0.0f, 1.0f, 0.0f};
  float hit = 0.0f;
  // A hit sets reach at once, with no easing. The cap to distance comes last, so it wins over
  // kMinReach.
  if (CastObstacleRay(base, u, length + kWallMargin, hit)) reach = std::max(hit - kWallMargin, kMinReach);
  reach = std::min(reach, distance);

  // Pulled in, the eye rises to keep its distance from the car.
  const float x = u.x * reach, z = u.z * reach, v = u.y * reach;
  const float h2 = x * x + z * z;
  // Solves for the rise that puts the eye at full distance again: distance 5, a level ray and
  // reach 3 give a lift of 4, which the spring then approaches slowly.
  const float lift = h2 < distance * distance ? std::sqrt(distance * distance - h2) - v : -v;
  liftVelocity -= (liftOffset - lift) * 0.004f + liftVelocity * 0.2f;
  liftOffset += liftVelocity;
  o = {x, v + liftOffset, z};
}

void CarCameraTracker::AvoidObstaclesStunt(Vector3& o, const Vector3& base) {
  const float h = distance;
  const Vector3 start = base + Vector3{0.0f, h, 0.0f};
  const Vector3 d = o - Vector3{0.0f, h, 0.0f};
  const float length = d.Length();
  if (length <= 0.0f) return;
  const Vector3 dir = d / length;
  float t = 0.0f;
  if (!CastObstacleRay(start, dir, length + kWallMargin, t)) return;
  const float l = t - kWallMargin;
  // The clear point on the ray gives only the direction from the car; the offset's length is the
  // clear ray length l.
  o = (dir * l + Vector3{0.0f, h, 0.0f}).Normalized() * l;
}

}  // namespace vv
