/*
 * Carries a part that swings on a hinge: it rides shut on the car, swings as its own body joined
 * to the car's, or flies free. Contact impulses pile up in accumulated, whose thresholds lead from
 * shut to hinged to free. While hinged, the body moves the node; Update() shuts the panel once it
 * has stayed near its closed angle, or lets it go when the joint has broken. The hinge is detached
 * before the body leaves the world.
 */
#include <cmath>

#include "car/CarPart.h"
#include "physics/PhysicsWorld.h"
#include "render/SceneNode.h"

namespace vv {

namespace {

constexpr float kPivotForward = 0.5f;
constexpr float kHingeFriction = 10.0f;
constexpr float kClosedBounce = 0.01f;
constexpr float kOpenBounce = 0.5f;
constexpr float kStopErp = 0.8f;
constexpr float kFudge = 0.1f;

}  // namespace

CarPanel::CarPanel(SceneNode& n, Car& c, ScriptState& panels, bool isRight) : right(isRight) {
  InitFromNode(n, c);
  Load(panels);
  // InitFromNode() clears the pivot, so this follows it. The point is in car space; Hinge()
  // carries it to the world.
  pivot = n.local.Translation() + Vector3(0, 0, kPivotForward);
  // A right door opens to negative angles, a left one to positive; both
  // close softly and bounce back from the open stop.
  LimitMotor& l = hinge.limitMotor;
  l.lowStop = right ? -kOpenAngle : 0.0f;
  l.highStop = right ? 0.0f : kOpenAngle;
  l.lowBounce = right ? kOpenBounce : kClosedBounce;
  l.highBounce = right ? kClosedBounce : kOpenBounce;
  l.motorSpeed = 0.0f;
  l.maxForce = kHingeFriction;
  l.stopErp = kStopErp;
  l.fudgeFactor = kFudge;
  breakLimits.flags = JointBreakLimits::kDetach | JointBreakLimits::kTestForce | JointBreakLimits::kTestTorque;
  breakLimits.forceLimit = thresholds.mass * kForceLimitPerKg;
  breakLimits.torqueLimit = thresholds.mass * kTorqueLimitPerKg;
  hinge.breakLimits = &breakLimits;
}

CarPanel::~CarPanel() {
  // The joint's list entries live in the bodies' lists: out before it goes.
  Unhook();
  TakeOutOfWorld();
}

void CarPanel::Unhook() { hinge.Detach(); }

void CarPanel::Hinge() {
  state = kPartUnlocked;
  closedTime = 0.0f;
  DetachNodeInPlace();
  LaunchBody();
  // It swings until it latches; it must not fall asleep open.
  body.flags &= ~uint32_t(kBodyAutoDisable);
  RigidBody& carBody = car->Body();
  hinge.Attach(&body, &carBody);
  hinge.SetAnchor(carBody.transform.TransformPoint(pivot));
  hinge.SetAxis(carBody.transform.Row(1));
  // Taken while the body still stands shut, so that angle 0 means closed.
  hinge.SetReferenceRotation();
}

void CarPanel::Latch() {
  AttachNode();
  Unhook();
  TakeOutOfWorld();
  // Set before ResetPose(), which would pose the body again for a part still unlocked.
  state = kPartAttached;
  ResetPose();
}

void CarPanel::OnContacts(std::span<const CarContact> contacts) {
  if (state > kPartUnlocked || contacts.empty()) return;
  GatherAndDent(contacts);
  // The state is looked at afresh for each contact: with thresholds 100 and 250, impulses 120 and
  // 150 first hinge the panel and then, at 270, tear it off.
  for (const CarContact& c : gathered_) {
    accumulated += c.impulse;
    if (state == kPartUnlocked && accumulated > thresholds.releaseMomentum) {
      Unhook();
      state = kPartFree;
      LinkNode(ownLink);
      return;
    }
    if (state == kPartAttached && accumulated > thresholds.unlockMomentum[0]) Hinge();
  }
}

void CarPanel::Update(PhysicsWorld&, float dt) {
  if (state != kPartUnlocked) return;
  node->local = node->world = body.transform;
  if (!(hinge.flags & Joint::kEnabled)) {
    // The solver broke the hinge (and took it out of both bodies' lists).
    state = kPartFree;
    LinkNode(ownLink);
    return;
  }
  if (std::fabs(hinge.MeasureAngle()) > kClosedAngle) {
    closedTime = 0.0f;
    return;
  }
  closedTime += dt;
  if (closedTime > kLatchSeconds) Latch();
}

void CarPanel::ResetPose() {
  CarPart::ResetPose();
  if (state != kPartUnlocked) return;
  Matrix4 world;
  Matrix4::MultiplyAffine(world, restInCar, car->Body().transform);
  node->local = node->world = world;
  Quaternion q;
  Matrix4::ToQuaternion(world, q);
  body.SetOrientation(q);
  body.SetPosition(world.Translation());
  body.flags |= kBodyMoved;
  body.ClearMotion();
}

void CarPanel::RemoveFromScene() {
  CarPart::RemoveFromScene();
  // A swinging panel has a body in the world too, and the base call takes out only a free one.
  if (state == kPartUnlocked) {
    Unhook();
    TakeOutOfWorld();
  }
}

void CarPanel::Reset(VisualLink& link) {
  Unhook();
  // Before the base call, which sets the state to attached and would leave a hinged body in the
  // world.
  if (state == kPartUnlocked) TakeOutOfWorld();
  CarPart::Reset(link);
  breakLimits.flags &= ~JointBreakLimits::kBroken;
  // Update() reads a hinge without this flag as broken.
  hinge.flags |= Joint::kEnabled;
}

}  // namespace vv
