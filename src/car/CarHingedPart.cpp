/*
 * Swings a hood or trunk lid on its hinge. Contacts add up in accumulated until the latch gives,
 * or until the part tears off at once. While it is unlocked, Update moves opening under spring,
 * car acceleration, air and gravity and turns the rest pose about the pivot. It also counts
 * openTime, which CheckBreakOff reads to throw off a lid that has stayed wide open.
 */
#include <cmath>

#include "car/CarPanelsFile.h"
#include "car/CarPart.h"
#include "render/SceneNode.h"
#include "script/ScriptState.h"
#include "script/ScriptValue.h"

namespace vv {

namespace {

constexpr float kGravity = 9.81f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kAccelerationShare = 0.375f;
constexpr float kAirDrag = 0.001f;
constexpr float kFullyOpen = 0.99f;
// The kick of a part torn off by the wind: up, back and with the car.
constexpr float kKickUp = 3.0f;
constexpr float kKickBack = 2.0f;
constexpr float kKickCarShare = 0.75f;

}  // namespace

CarHingedPart::CarHingedPart(SceneNode& n, Car& c, ScriptState& panels, bool isHood) : hood(isHood) {
  // LoadHinge reads the node, its rest pose and its bounds, so this has to run first.
  InitFromNode(n, c);
  LoadHinge(panels);
}

void CarHingedPart::LoadHinge(ScriptState& panels) {
  // Fatal without its table, like every other part.
  LoadThresholds(panels);
  const PartHingeSpec spec = ReadPartHinge(panels, node->name.c_str());
  maxAngle = spec.maxAngle * kDegreesToRadians;
  const float a = spec.orientationAngle * kDegreesToRadians;
  SetSwingDirection(restInCar.TransformVector({0.0f, std::cos(a), std::sin(a)}));
  // The hinge along the rear edge of a hood, the front edge of a trunk.
  Vector3 hinge = restInCar.Translation();
  hinge.z += hood ? boundsMin.z : boundsMax.z;
  SetPivot(hinge);
}

void CarHingedPart::SetSwingDirection(const Vector3& direction) {
  swingDirection = direction;
  // With the swing straight up (0, 1, 0) this gives (0, 0, -1) for a hood and (0, 0, 1) for a
  // trunk.
  faceNormal = Vector3(hood ? -1.0f : 1.0f, 0.0f, 0.0f).Cross(direction);
}

void CarHingedPart::SetPivot(const Vector3& point) {
  pivot = point;
  nodeOffset = restInCar.Translation() - point;
}

void CarHingedPart::OnContacts(std::span<const CarContact> contacts) {
  if (state == kPartFree || contacts.empty()) return;
  GatherAndDent(contacts);
  for (const CarContact& c : gathered_) {
    accumulated += c.impulse;
    // Tested before the unlock, so one heavy contact can tear off a part that was still latched.
    if (accumulated > thresholds.releaseMomentum) {
      BreakOff(CarPointVelocity(NodeInCar().Translation()));
      return;
    }
    if (state == kPartAttached && accumulated > thresholds.unlockMomentum[0]) {
      state = kPartUnlocked;
      // Seeds the difference taken in Update; from zero, a car at 30 m/s would seem to accelerate
      // by 30 / dt in the first step.
      previousVelocity = CarPointVelocity(restInCar.Translation());
    }
  }
}

void CarHingedPart::Update(PhysicsWorld&, float dt) {
  if (state != kPartUnlocked || !(dt > 0.0f)) {
    openTime = 0.0f;
    return;
  }
  const RigidBody& carBody = car->Body();
  const Matrix4& carPose = carBody.transform;
  const Vector3 d = carPose.TransformVector(swingDirection);
  const Vector3 n = carPose.TransformVector(faceNormal);

  const Vector3 u = CarPointVelocity(restInCar.Translation());
  const Vector3 acceleration = (u - previousVelocity) * (1.0f / dt);
  previousVelocity = u;

  // Above kRestOpening neither spring nor damping acts, and the lid swings freely.
  const float spring = opening <= kRestOpening ? -(opening - kRestOpening) * kSpring - kDamping * openingRate : 0.0f;
  const float before = opening;
  opening += dt * openingRate;
  if (opening < 0.0f) {
    opening = 0.0f;
    // A lid that falls shut bounces at half speed, so a rate of -2 becomes 1; one already shut
    // stays at rest.
    openingRate = before > 0.0f ? -0.5f * openingRate : 0.0f;
  } else if (opening > kMaxOpening) {
    opening = kMaxOpening;
    openingRate = 0.0f;
  }
  // The car's own acceleration, the air on its face and gravity.
  const float w = carBody.linearVelocity.Dot(n);
  openingRate +=
      dt * (spring - kAccelerationShare * acceleration.Dot(d) - (kAirDrag * std::fabs(w) * w + d.y) * kGravity);

  const float open = opening / kMaxOpening;
  openTime = open > kFullyOpen ? openTime + dt : 0.0f;

  // The rest pose turned about the part's x axis round the hinge.
  Matrix4 turn;
  Matrix4::RotationX(turn, hood ? -open * maxAngle : open * maxAngle);
  Matrix4 pose;
  Matrix4::MultiplyRotation(pose, turn, restInCar);
  // The offset is rewritten in the part's axes so that pose can turn it with the lid; with no turn
  // the node lands on its rest position.
  const Vector3 offsetInPart{nodeOffset.Dot(restInCar.Row(0)), nodeOffset.Dot(restInCar.Row(1)),
                             nodeOffset.Dot(restInCar.Row(2))};
  pose.SetTranslation(pivot + pose.TransformVector(offsetInPart));
  SetPoseInCar(pose);
}

void CarHingedPart::CheckBreakOff() {
  if (state != kPartUnlocked || !(openTime > kBreakOffSeconds)) return;
  Matrix4 world;
  Matrix4::MultiplyAffine(world, NodeInCar(), car->Body().transform);
  const Vector3 withCar = CarPointVelocity(NodeInCar().Translation());
  // Rows 1 and 2 are the part's own axes as it stands open, not the car's.
  BreakOff(world.Row(1) * kKickUp - world.Row(2) * kKickBack + withCar * kKickCarShare);
}

void CarHingedPart::BreakOff(const Vector3& velocity) {
  Release();
  body.linearVelocity = velocity;
}

void CarHingedPart::ResetPose() {
  CarPart::ResetPose();
  opening = openingRate = 0.0f;
  previousVelocity = {};
  openTime = 0.0f;
}

}  // namespace vv
