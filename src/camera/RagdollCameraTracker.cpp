#include "camera/RagdollCameraTracker.h"

#include <algorithm>
#include <cmath>

#include "camera/Camera.h"
#include "camera/CameraContext.h"
#include "camera/CameraManager.h"
#include "camera/CameraParticipant.h"
#include "car/TrackServices.h"
#include "core/PresentationRandom.h"
#include "physics/RigidBody.h"
#include "render/CameraNode.h"

namespace vv {

namespace {

constexpr float kPi = 3.14159265358979f;

// The car's and the driver's frames of the context's participant; the
// secondary target stands in for a participant that has no driver out.
const Matrix4& CarFrame(const CameraContext& context) {
  const CameraParticipant* p = context.participant;
  return CameraContext::Frame(p ? p->CarBody() : nullptr);
}

const Matrix4& DriverFrame(const CameraContext& context) {
  const CameraParticipant* p = context.participant;
  RigidBody* segment = p ? p->RagdollSegment(0) : nullptr;
  return CameraContext::Frame(segment ? segment : context.secondaryTarget);
}

// The eased way from the car to the driver after the swing.
Vector3 Towards(const Vector3& from, const Vector3& to, float k) {
  return from + (to - from) * std::sin(std::min(k, 1.0f) * kPi * 0.5f);
}

}  // namespace

std::unique_ptr<CameraTracker> RagdollCameraTracker::Clone(Camera* owner) const {
  return std::unique_ptr<CameraTracker>(new RagdollCameraTracker(owner));
}

void RagdollCameraTracker::Activate(CameraNode* node, RigidBody*, RigidBody* secondary) {
  const CameraManager* manager = CameraManager::Current();
  if (!manager) return;
  if (secondary != lastDriver || manager->steps != lastStep) followVariant = !followVariant;
  lastDriver = secondary;
  lastStep = manager->steps;
  follow = followVariant;
  // The swing starts more than a quarter and at most three eighths of a
  // turn to one side of its end and eases into it; what is only seen draws
  // from the presentation generator.
  const uint32_t side = PresentationRandom::Next();
  const float u = float(PresentationRandom::Next()) * 0x1p-33f + 0.5f;
  if ((side & 15) < 8) {
    orbitEnd = 0.0f;
    orbitStart = kPi - u * kPi * 0.5f;
  } else {
    orbitEnd = 2.0f * kPi;
    orbitStart = kPi + u * kPi * 0.5f;
  }
  if (node) {
    const Matrix4& c = CarFrame(CameraContext::Current());
    yaw = std::atan2(c.m[2][0], c.m[2][2]) + kPi;
    Vector3 o;
    if (owner_ && owner_->position) owner_->position->GetLocalOffset(o);
    heightLevel = o.y;
  }
  time = 0.0f;
  heightStiffness = 0.2f;
  yawStiffness = follow ? 0.6f : 0.1f;
  highBand = kHighBand;
  lowBand = kLowBand;
}

bool RagdollCameraTracker::Update(float dt, CameraNode& node) {
  const CameraContext& context = CameraContext::Current();
  time += dt;
  const Matrix4& c = CarFrame(context);
  const Vector3 cp = c.Translation();
  Vector3 base, look;
  float angle = 0.0f;
  float hx = 0.0f, hz = 0.0f;
  if (!follow) {
    const Vector3 sp = DriverFrame(context).Translation();
    look = time < kSwingSeconds ? cp : Towards(cp, sp, (time - kSwingSeconds) / kLookSeconds);
    const float swing = time <= 0.0f ? 0.0f : std::min(time / kSwingSeconds, 1.0f);
    angle = orbitStart + (orbitEnd - orbitStart) * swing * swing;
    base = time < kSwingSeconds ? cp : Towards(cp, sp, (time - kSwingSeconds) / kBaseSeconds);
    const Vector3 away = sp - cp;
    if (away.x * away.x + away.z * away.z > 1.0f) {
      hx = away.x;
      hz = away.z;
    } else {
      Heading(c, hx, hz);
    }
  } else {
    // The driver's frame turned so that its y axis leads.
    Matrix4 turn;
    turn.SetRow(1, {0.0f, 0.0f, -1.0f});
    turn.SetRow(2, {0.0f, 1.0f, 0.0f});
    const Matrix4& s = CameraContext::Frame(context.secondaryTarget);
    Matrix4 m;
    Matrix4::MultiplyRotation(m, turn, s);
    base = s.Translation();
    look = owner_ && owner_->target ? owner_->target->GetTarget() : base;
    Heading(m, hx, hz);
  }
  SmoothYaw(yaw, hx, hz, yawStiffness, dt);

  Vector3 o;
  if (owner_ && owner_->position) owner_->position->GetLocalOffset(o);
  o.x = -o.x;
  o.z = -o.z;
  o = TurnAboutY(o, angle + yaw);

  // Held between lowBand and highBand above the ground: rising at once,
  // sinking smoothly.
  const Vector3 q = base + o;
  float ground = 0.0f;
  if (GroundHeight(q, kGroundProbe, ground)) {
    const float band = highBand - lowBand;
    const float e = q.y - ground;
    const float held = ground + lowBand - base.y;
    float wanted = o.y;
    if (e < lowBand) {
      wanted = held;
    } else if (e < highBand) {
      const float f = (e - lowBand) / band;
      wanted = held * (1.0f - f) + o.y * f;
    }
    const float k = 1.0f - std::pow(heightStiffness, dt);
    const float step = (wanted - heightLevel) * k;
    float rate = k;
    if (step > 0.0f) {
      const float e2 = heightLevel + step + base.y - ground;
      if (e2 < lowBand) {
        rate = 1.0f;
      } else if (e2 < highBand) {
        const float f2 = (e2 - lowBand) / band;
        rate = k * f2 + (1.0f - f2);
      }
    }
    heightLevel += (wanted - heightLevel) * rate;
  }
  o.y = heightLevel;

  Vector3 eye = base + o;
  if (currentTrackServices && currentTrackServices->HasWaterPlane()) eye.y = std::max(eye.y, kWaterFloor);
  BuildLookAt(eye, *this, look, node);
  return true;
}

}  // namespace vv
