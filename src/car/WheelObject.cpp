#include "car/WheelObject.h"

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "car/Differential.h"
#include "physics/PhysicsWorld.h"

namespace vv {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kMaxLean = 0.08726647f;  // 5 degrees at no health
constexpr float kGravity = 9.81f;

}  // namespace

WheelObject::WheelObject() {
  name = "tire null obj";
  DrivetrainPart::totalRatio = 1.0f;
  ResetSpin();
  looseBody_.shape = &looseShape_;
  looseBody_.userData = this;
  looseBody_.owner = this;
  looseBody_.forceCallback = &WheelObject::ApplyLooseGravity;
  looseBody_.postStepCallback = &WheelObject::SyncLooseNode;
  looseBody_.flags |= kBodyAutoDisable;
}

WheelObject::~WheelObject() {
  // A wheel that is still off must not leave its body in the world.
  if (looseWorld_) looseWorld_->RemoveBody(looseBody_);
  looseBody_.ClearJoints();
}

void WheelObject::Init(Car& car, int index) {
  car_ = &car;
  index_ = index;
}

void WheelObject::SetUp(float m, float spinInertia, float r) {
  mass = m;
  SetInertia(spinInertia);
  radius = r;
  inverseRadius = 1.0f / r;
  tire.lateralRelaxation = 1.0f / (kPi * r);
  tire.longitudinalRelaxation = 10.0f / (kPi * r);
  looseShape_.box.centre = {};
  looseShape_.box.halfExtents = {0.1f, r, r};
  looseBody_.mass = m;
  looseBody_.inverseMass = 1.0f / m;
  const float across = r * r / 3.0f + 0.0033333336f;
  looseShape_.SetUnitInertia({(r * r + (r / 2) * (r / 2)) / 2.0f, across, across});
  looseBody_.proxy.category = kLooseCategory;
  looseBody_.proxy.collideMask = kLooseCollideMask;
}

void WheelObject::ResetSpin() {
  spin = 0.0f;
  acceleration = 0.0f;
  spinAngle = 0.0f;
  contact = 0;
  normalLoad = 0.0f;
  brakeTorque = 0.0f;
  reactionTorque = 0.0f;
  frictionTorque = 0.0f;
  const TireState rates{tire.lateralRelaxation, tire.longitudinalRelaxation};
  tire = rates;  // forces, slips and speeds 0, relaxation fraction 1
  surface = nullptr;
  contactNormal = {0, 1, 0};
}

void WheelObject::IntegrateSpin(float dt) {
  const float before = spin;
  if (DrivetrainPart::parent) {
    // Driven: the differential's output acceleration of this side; a spin
    // that would change sign stops instead.
    const auto& differential = static_cast<const Differential&>(*DrivetrainPart::parent);
    if (!(differential.sideLock & (1 << Side()))) {
      const float after = before + dt * differential.outputAcceleration[Side()];
      spin = (before > 0.0f && after < 0.0f) || (before < 0.0f && after > 0.0f) ? 0.0f : after;
    }
  } else {
    // Free: the reaction torque drives it, the friction only slows it, and
    // a wheel the torque turns round restarts from a crawl with its slip
    // relaxed afresh.
    const float k = dt * inverseInertia;
    float after = before + k * reactionTorque;
    const float friction = k * std::fabs(frictionTorque);
    if (friction > std::fabs(after))
      after = 0.0f;
    else
      after += after >= 0.0f ? -friction : friction;
    if (before >= 0.0f && after < 0.0f) {
      after = -kMinRestSpin;
      tire.slipRatio = 0.0f;
    } else if (before <= 0.0f && after > 0.0f) {
      after = kMinRestSpin;
      tire.slipRatio = 0.0f;
    }
    spin = after;
  }
  spinAngle += dt * spin;
  while (spinAngle > kTwoPi) spinAngle -= kTwoPi;
  while (spinAngle < 0.0f) spinAngle += kTwoPi;
}

namespace {

// The tire's turn for a spin angle and its lean for the wheel's health.
void TireTurn(Matrix4& local, float spinAngle, float health) {
  Matrix4 lean, roll;
  Matrix4::FromAxisAngle(lean, {0, 0, 1}, (1.0f - health) * kMaxLean);
  Matrix4::FromEuler(roll, spinAngle, 0.0f, 0.0f);
  Matrix4::MultiplyRotation(local, lean, roll);
}

}  // namespace

void WheelObject::UpdateVisual() {
  if (detached_ || !tireNode_) return;
  TireTurn(tireNode_->local, spinAngle, health);
}

void WheelObject::KeepFrame(const Matrix4* carFrame) {
  kept_.valid = carFrame && !detached_ && tireNode_;
  if (!kept_.valid) return;
  kept_.spinAngle = spinAngle;
  kept_.health = health;
  kept_.local = local;
  kept_.car = *carFrame;
}

Matrix4 WheelObject::KeptTireWorld() const {
  // The same products the scene update forms, frame first.
  if (tireNode_->flags & kNodeWorldFixed) return tireNode_->world;
  Matrix4 tire = tireNode_->local;
  TireTurn(tire, kept_.spinAngle, kept_.health);
  Matrix4 frame = world;
  if (!(flags & kNodeWorldFixed)) Matrix4::MultiplyAffine(frame, kept_.local, kept_.car);
  Matrix4 out;
  Matrix4::MultiplyAffine(out, tire, frame);
  return out;
}

void WheelObject::Detach() {
  if (detached_) return;
  detached_ = 1;
  RigidBody& carBody = car_->Body();
  if (tireNode_) {
    tireNode_->Detach();
    tireNode_->flags &= ~uint32_t(kNodeHidden);
    tireNode_->visualLink = &visualLink;
    // Where the tire was at the end of the last frame, drawn or not.
    looseBody_.transform = kept_.valid ? KeptTireWorld() : tireNode_->world;
  } else {
    // No model yet: the loose body starts where the wheel's frame is.
    Matrix4::MultiplyAffine(looseBody_.transform, local, carBody.transform);
  }
  Matrix4::ToQuaternion(looseBody_.transform, looseBody_.orientation);
  looseBody_.flags |= kBodyMoved;
  looseWorld_ = car_->World();
  if (looseWorld_) {
    looseWorld_->AddBody(looseBody_);
    looseWorld_->EnableBody(looseBody_);
  }
  const Vector3 offset = looseBody_.Position() - carBody.Position();
  looseBody_.linearVelocity = carBody.linearVelocity + carBody.angularVelocity.Cross(offset);
  const float s = std::clamp(spin, -kMaxLooseSpin, kMaxLooseSpin);
  looseBody_.angularVelocity = looseBody_.transform.Row(0) * s;
}

void WheelObject::Reattach() {
  if (!detached_) return;
  detached_ = 0;
  if (looseWorld_) looseWorld_->RemoveBody(looseBody_);
  looseWorld_ = nullptr;
  if (tireNode_) {
    tireNode_->AttachTo(*this);
    tireNode_->visualLink = &car_->visualLink;
    tireNode_->local = Matrix4::Identity();
  }
}

void WheelObject::AttachNode(MeshNode& node) {
  tireNode_ = &node;
  node.AttachTo(*this);
  node.local = Matrix4::Identity();
  node.world = Matrix4::Identity();
}

void WheelObject::ApplyLooseGravity(float, void* wheel) {
  auto& w = *static_cast<WheelObject*>(wheel);
  w.looseBody_.force.y += -kGravity * w.mass;
}

void WheelObject::SyncLooseNode(float, void* wheel) {
  auto& w = *static_cast<WheelObject*>(wheel);
  const Matrix4& transform = w.looseBody_.transform;
  if (MeshNode* node = w.tireNode_) {
    if (node->gridEntry) MovedNodeList::Add(*node);
    node->flags |= kNodeMoved;
    node->local = transform;
    node->world = transform;
  }
  w.visualLink.moved = 1;
  w.visualLink.centre = transform.TransformPoint(w.looseShape_.box.centre);
}

}  // namespace vv
