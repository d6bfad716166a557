// The body-level forces of a car: gravity, downforce and drag, nitro use,
// the suspension springs, the brakes, the wheels' steering and camber, and
// the assists that keep the car controllable.

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "car/CarMessages.h"
#include "car/GameRaceState.h"
#include "car/Participant.h"
#include "core/Message.h"
#include "core/MessageQueue.h"

namespace vv {
namespace {

constexpr float kGravity = 9.81f;
// A factor on gravity, not an acceleration: a car with no wheel down falls at about 11.8 m/s².
constexpr float kAirborneGravity = 1.2f;
// Multiplied by the mass and the squared speed: at 50 m/s it gives about 2.9 N per kg, or 0.3 of
// the car's weight.
constexpr float kDownforcePerKg = 0.0011772001f;
constexpr float kDragFactor = 0.6025f;

// The offset runs from the body's origin in world axes; a world position would give the wrong
// torque.
void ApplyAt(RigidBody& body, const Vector3& force, const Vector3& offset) {
  body.force += force;
  body.torque += offset.Cross(force);
}

}  // namespace

void Car::SetCollisionBox(const Vector3& modelMin, const Vector3& modelMax) {
  const Vector3 half = (modelMax - modelMin) * 0.5f;
  // The box is kept relative to the centre of mass, so physics_.centerOfMass must be set before
  // this is called.
  shape_.box.centre = (modelMin + modelMax) * 0.5f - physics_.centerOfMass;
  shape_.box.halfExtents = half;
  shape_.SetUnitInertia(BodyShape::BoxUnitInertia(half));
  // These are the full face areas seen along x, y and z, which the drag uses. Half extents of 1 m
  // across and 0.7 m up give a front face of 2.8 m².
  projectedAreas[0] = 4.0f * half.y * half.z;
  projectedAreas[1] = 4.0f * half.x * half.z;
  projectedAreas[2] = 4.0f * half.x * half.y;
  // A car given only its whole box has it as bottom and top too, so that
  // dents and repairs keep to it.
  collisionFull = collisionBottom = collisionTop = {shape_.box.centre, half};
  for (CollisionBox& box : currentBoxes) box = collisionFull;
}

void Car::ApplySuspensionForces() {
  const Matrix4& m = body_.transform;
  const Vector3 up = m.Row(1);
  float rollbar[4];
  // The roll bar pushes up at the more compressed wheel and takes the same from the other. If
  // wheel 0 is 0.02 m shorter than wheel 1 at a stiffness of 20000, it gains 400 N and wheel 1
  // loses 400 N.
  const float a = (suspensionStates[1].length - suspensionStates[0].length) * suspension_[kFrontAxle].rollbarStiffness;
  const float b = (suspensionStates[2].length - suspensionStates[3].length) * suspension_[kRearAxle].rollbarStiffness;
  rollbar[0] = a;
  rollbar[1] = -a;
  rollbar[2] = -b;
  rollbar[3] = b;
  for (int i = 0; i < 4; ++i) {
    WheelObject& w = wheels_[i];
    const SuspensionState& s = suspensionStates[i];
    if (!w.contact) {
      w.normalLoad = 0.0f;
      continue;
    }
    // The length half a step ahead, so that stiff springs stay stable.
    const float x = std::max(0.0f, s.length - s.compressionSpeed * stepSeconds * 0.5f);
    // With a rest length of 0.3, a length of 0.05 and a stiffness of 30000 the spring gives 7500
    // N. A bump stop starting at 0.08 with a stiffness of 100000 adds 3000 N.
    float spring = (s.restLength - x) * s.stiffness;
    if (x < s.bumpStopLength) spring += (s.bumpStopLength - x) * s.bumpStopStiffness;
    // The damper never more than stops the wheel within the step.
    const float v = s.compressionSpeed;
    // This is the force that takes away the wheel's speed in one step: 20 kg at 0.5 m/s with 100
    // steps a second gives 1000 N.
    const float limit = std::fabs(inverseStep * w.mass * v);
    const float damper = std::clamp(v * (v >= 0.0f ? s.bumpDamping : s.reboundDamping), -limit, limit);
    // The ground can push but not pull, so a stretched spring or the roll bar can't draw the car
    // down.
    const float load = std::max(0.0f, damper + spring + rollbar[i]);
    // The hub's height is left out because a force along the car's up axis has no torque from an
    // offset along that same axis.
    ApplyAt(body_, up * load, m.TransformVector({w.hub.x, 0.0f, w.hub.z}));
    w.normalLoad = load;
  }
  // The tires of an axle share part of their load.
  const float balance = physics_.body.suspensionBalance;
  // Only the loads stored on the wheels change here, as the body has already received the unshared
  // forces. The axle's sum is kept: at a balance of 0.5, 4000 N and 2000 N become 3500 N and 2500
  // N.
  for (int first = 0; first < 4; first += 2) {
    WheelObject& w0 = wheels_[first];
    WheelObject& w1 = wheels_[first + 1];
    if (!w0.contact || !w1.contact) continue;
    const float mean = 0.5f * (w0.normalLoad + w1.normalLoad);
    w0.normalLoad = w0.normalLoad * (1.0f - balance) + mean * balance;
    w1.normalLoad = w1.normalLoad * (1.0f - balance) + mean * balance;
  }
}

void Car::UpdateBrakes() {
  const Engine& engine = drivetrain_.engine;
  const float forward = body_.linearVelocity.Dot(body_.transform.Row(2));
  // A car left standing with the engine near idle holds itself.
  float hold = 0.0f;
  // The hold is full below idle and fades out over the next 500 rpm: with an idle of 1000, an
  // engine at 1250 rpm holds at 0.5.
  if (engine.rpm < engine.idleRpm + 500.0f && controls.throttle < 0.01f && std::fabs(forward) < 5.0f)
    hold = engine.rpm < engine.idleRpm ? 1.0f : (engine.idleRpm + 500.0f - engine.rpm) * 0.002f;
  // The larger of the two counts, so the hold adds nothing to a pedal already pressed harder.
  const float b = std::max(controls.brake, hold);
  const BodyParameters& p = physics_.body;
  // Each wheel gets half its axle's share. A brake torque of 4000 with a balance of 0.6 gives 1200
  // at each front wheel and 800 at each rear one, where the handbrake comes on top.
  const float front = b * p.brakeTorque * 0.5f * p.brakeBalance;
  const float rear = controls.handbrake * p.handBrakeTorque * 0.5f + (1.0f - p.brakeBalance) * b * p.brakeTorque * 0.5f;
  wheels_[0].brakeTorque = wheels_[1].brakeTorque = front;
  wheels_[2].brakeTorque = wheels_[3].brakeTorque = rear;
}

void Car::UpdateSteeringGeometry() {
  const float s = controls.steering;
  const CarAxleSuspension& f = suspension_[kFrontAxle];
  const CarAxleSuspension& r = suspension_[kRearAxle];
  // The inner wheel turns further than the outer one.
  const float turn0 = (s >= 0.0f ? physics_.tireTurnAngleIn : physics_.tireTurnAngleOut) * s;
  // Wheel 0 is the inner one for positive steering. With angles of 0.6 in and 0.5 out, full
  // steering gives 0.6 and 0.5, and full opposite steering -0.5 and -0.6.
  const float turn1 = (s >= 0.0f ? physics_.tireTurnAngleOut : physics_.tireTurnAngleIn) * s;
  // A suspension shorter than its rest extension uses the up rate and a longer one the down rate.
  // The travel counts as a positive amount either way, so the rate's own sign decides the lean.
  auto travelCamber = [&](int i, const CarAxleSuspension& axle) {
    const float d = restExtension[i / 2] - suspensionStates[i].length;
    return d >= 0.0f ? d * axle.camberChangeUp : -d * axle.camberChangeDown;
  };
  // The turn keeps its sign here, so the camber gained from steering changes sign with the
  // steering direction.
  const float camber0 = turn0 * (s >= 0.0f ? f.camberChangeIn : f.camberChangeOut) + f.camberAngle + travelCamber(0, f);
  const float camber1 = turn1 * (s >= 0.0f ? f.camberChangeOut : f.camberChangeIn) + f.camberAngle + travelCamber(1, f);
  const float turns[2] = {turn0, turn1}, cambers[2] = {camber0, camber1};
  for (int i = 0; i < 2; ++i) {
    Matrix4& frame = wheels_[i].local;
    const float t = turns[i], c = cambers[i];
    // The forward and up vectors are built with unit length and at right angles, so their cross
    // product completes the frame without normalising.
    const Vector3 forward{std::sin(t), 0.0f, std::cos(t)};
    // The left wheel leans out to +x, the right one to -x.
    const float side = i == 0 ? 1.0f : -1.0f;
    const Vector3 up{side * std::sin(c) * std::cos(t), std::cos(c), -side * std::sin(c) * std::sin(t)};
    frame.SetRow(2, forward);
    frame.SetRow(1, up);
    frame.SetRow(0, up.Cross(forward));
  }

  if (!r.independent) {
    // A rigid axle tilts with the difference of its wheels' heights.
    const Vector3 p2 = wheels_[2].local.Translation(), p3 = wheels_[3].local.Translation();
    const float dx = p2.x - p3.x;
    // The slope is the same whichever wheel has the greater x, and wheels at equal x count as
    // level instead of dividing by zero. A height difference of 0.1 m over 1.6 m tilts the axle by
    // about 0.062 rad.
    const float tilt = dx != 0.0f ? std::atan((p2.y - p3.y) / dx) : 0.0f;
    const float c = r.camberAngle;
    const float angles[2] = {tilt - c, tilt + c};
    for (int k = 0; k < 2; ++k) {
      Matrix4& frame = wheels_[2 + k].local;
      const Vector3 axle{std::cos(angles[k]), std::sin(angles[k]), 0.0f};
      frame.SetRow(0, axle);
      // This branch keeps the frame's row 2 as it finds it, so that row must already point along
      // the car's forward axis.
      frame.SetRow(1, frame.Row(2).Cross(axle));
    }
  } else {
    const float c2 = r.camberAngle + travelCamber(2, r);
    const float c3 = r.camberAngle + travelCamber(3, r);
    const Vector3 forward{0.0f, 0.0f, 1.0f};
    const Vector3 up2{std::sin(c2), std::cos(c2), 0.0f}, up3{-std::sin(c3), std::cos(c3), 0.0f};
    wheels_[2].local.SetRow(2, forward);
    wheels_[2].local.SetRow(1, up2);
    wheels_[2].local.SetRow(0, up2.Cross(forward));
    wheels_[3].local.SetRow(2, forward);
    wheels_[3].local.SetRow(1, up3);
    wheels_[3].local.SetRow(0, up3.Cross(forward));
  }
}

// Gravity, downforce and drag, and the nitro the driver burns (PreStep's
// share of the body forces).
void Car::ApplyBodyForces(bool skip) {
  // The skip flag leaves out only the nitro use; gravity, downforce and drag still act.
  if (!skip && controls.nitro > 0.001f) {
    Participant& p = *participant_;
    const float used = stepSeconds * controls.nitro;
    const float before = p.nitroAmount;
    p.nitroAmount = std::max(0.0f, before - used);
    const GameRaceState* game = GameRaceState::Instance();
    // The last step may ask for more than is left: with 0.004 remaining and 0.01 asked for, 0.004
    // is reported.
    const float reported = std::min(used, before);
    if (game && game->GameKind() == GameRaceState::kGameOnlineMultiplayer && p.kind == kParticipantLocalHuman &&
        !game->Holding() && reported > 0.0f) {
      if (MessageQueue* queue = MessageQueue::Instance()) {
        Message message;
        message.id = msg::kNitroUsed;
        message.SetCategory();
        message.data = MessageData::Float(reported);
        queue->Post(message);
      }
    }
  }

  const Matrix4& m = body_.transform;
  const float mass = physics_.mass;
  bool down = false;
  // One wheel on the ground is enough for normal gravity.
  for (const WheelObject& w : wheels_) down = down || w.contact;
  body_.force.y += -kGravity * mass * (down ? 1.0f : kAirborneGravity);

  const Vector3 v = body_.linearVelocity;
  const float v2 = v.Dot(v);
  // Gravity acts along the world's y axis but downforce along the car's own, so a car on its roof
  // is lifted by it.
  body_.force += m.Row(1) * -(v2 * mass * kDownforcePerKg);
  // The limit also keeps the division below away from a speed of zero.
  if (v2 > 1.0f) {
    const Vector3 n = v * (1.0f / std::sqrt(v2));
    const float nx = n.Dot(m.Row(0)), ny = n.Dot(m.Row(1)), nz = n.Dot(m.Row(2));
    // The squared components of the unit direction add up to 1, so the area is a blend of the
    // three faces: straight ahead takes the front face alone, and a slide at 45 degrees half front
    // and half side.
    const float drag = (nx * nx * projectedAreas[0] + ny * ny * projectedAreas[1] + nz * nz * projectedAreas[2]) *
                       physics_.body.aeroDrag * v2 * kDragFactor;
    ApplyAt(body_, n * -drag, m.TransformVector(physics_.body.aeroDragLoc));
  }
}

// Each assist adds to the body's force and torque from the same velocities read at the top, so
// none sees another's effect. The wheels' contacts, surfaces and frames and the tires' slip forces
// must be set before the call.
void Car::ComputeForces() {
  const Matrix4& m = body_.transform;
  const Vector3 right = m.Row(0), up = m.Row(1), forward = m.Row(2);
  const Vector3 v = body_.linearVelocity, w = body_.angularVelocity;
  const BodyParameters& p = physics_.body;
  const float mass = physics_.mass;

  // What the wheels on the ground say about the ground.
  const float k = controls.handbrake > 0.0f ? 1.0f - 0.75f * controls.handbrake : 1.0f;
  // The surface values are summed here and divided by n further down, so the return for n == 0
  // must stay ahead of those divisions. The front fraction ends up as 0, 0.5 or 1.
  int n = 0;
  float frontFraction = 0.0f, underSteer = 0.0f, slowDown = 0.0f, antiSpin = 0.0f;
  for (const WheelObject& wheel : wheels_) {
    if (!wheel.contact || !wheel.surface) continue;
    ++n;
    if (wheel.Axle() == kFrontAxle) frontFraction += 0.5f;
    underSteer += wheel.surface->underSteer;
    slowDown += wheel.surface->slowDown;
    antiSpin += wheel.surface->antiSpin;
  }
  const float fraction = 0.25f * float(n);
  const float netThrottle = std::max(0.0f, controls.throttle - controls.brake);
  const float speed = v.Length();
  // No wheel on the ground, no assist.
  if (n == 0) return;

  // Slide control: each tire's sideways slide is damped at its axle
  // on the car's centre line.
  const float q = mass / 4.0f;
  // Each wheel handles a quarter of the mass, so a lifted wheel takes its share of the damping
  // away.
  for (const WheelObject& wheel : wheels_) {
    if (!wheel.contact || !wheel.surface) continue;
    const TireSurfaceRecord& s = *wheel.surface;
    const Vector3 at = m.TransformVector({0.0f, 0.0f, wheel.hub.z});
    const Vector3 u = w.Cross(at) + v;
    const Vector3 axle = m.TransformVector(wheel.local.Row(0));
    const bool front = wheel.Axle() == kFrontAxle;
    const float reduction = front ? p.slideControlFrontReduction : p.slideControlRearReduction;
    // A tire busy driving or braking is damped more. With a balance of 0.4 and a normalised force
    // of 0.5 the factor is 0.7; full throttle with a reduction of 0.3 lowers it to 0.49.
    const float f = (p.slideControlBalance +
                     (1.0f - p.slideControlBalance) * std::fabs(wheel.tire.longitudinalForceNormalised)) *
                    (1.0f - netThrottle * reduction);
    // At the front, slideUnderSteer splits the force: 1 puts it all along the car's right axis, 0
    // all along the steered wheel's axle.
    if (front) {
      const Vector3 f1 = right * (-u.Dot(right) * s.slideControl * f * s.slideUnderSteer * q);
      const Vector3 f2 = axle * (-(1.0f - s.slideUnderSteer) * u.Dot(axle) * s.slideControl * f * q);
      ApplyAt(body_, f1 + f2, at);
    } else {
      ApplyAt(body_, axle * (-u.Dot(axle) * s.slideControl * f * q), at);
    }
  }

  // Steering balance: the yaw rate is pulled towards the one the
  // steering asks for at this speed.
  const GearValues& factor = p.arcadeSteerBalanceFactor;
  const GearValues& rate = p.arcadeSteerBalanceRate;
  if (speed > factor.a) {
    // The gain falls with speed once the divisor passes 1. With a mean underSteer of 1, rate.a 0.5
    // and rate.b 0.05, it is 1 at 10 m/s and 0.5 at 30 m/s.
    const float g = std::min(1.0f, 1.0f / ((underSteer / float(n)) * rate.b * speed + rate.a));
    const float target = g * controls.steering * physics_.tireTurnAngleOut * v.Dot(forward);
    // The pull grows from zero at the threshold speed factor.a, vanishes with both front wheels
    // off the ground, and drops to a quarter with the handbrake fully on.
    const float y = (target - w.Dot(up)) * (speed - factor.a) * factor.b * frontFraction * k * shape_.unitInertia.y *
                    inverseStep * body_.mass;
    ApplyAt(body_, right * y, m.TransformVector({0.0f, 0.0f, wheels_[0].hub.z}));
  }

  // The ground's own drag.
  body_.force += v * (-slowDown * mass / float(n));

  // Arcade brake.
  if (controls.brake > 0.05f && speed * speed > 1.0f)
    body_.force += v * (1.0f / speed) * (p.arcadeBrakePower * mass * fraction * controls.brake * -kGravity);

  // Anti-spin: the rear axle's slide beyond the front's is taken back.
  if (speed > 5.0f) {
    const Vector3 atFront = m.TransformVector({0.0f, 0.0f, wheels_[0].hub.z});
    const Vector3 atRear = m.TransformVector({0.0f, 0.0f, wheels_[3].hub.z});
    const float uF = (w.Cross(atFront) + v).Dot(m.TransformVector(wheels_[0].local.Row(0)));
    const float uR = (w.Cross(atRear) + v).Dot(m.TransformVector(wheels_[3].local.Row(0)));
    // Slides in opposite directions count in full: 1 at the front and -2 at the rear give -3. In
    // the same direction only the rear's excess counts: 1 and 3 give 2, while 3 and 1 give 0.
    float d = 0.0f;
    if ((uF < 0.0f) != (uR < 0.0f) && uF != 0.0f && uR != 0.0f)
      d = std::copysign(std::fabs(uR - uF), uR);
    else if (std::fabs(uF) < std::fabs(uR))
      d = uR - uF;
    const float reduction = 1.0f - netThrottle * p.antiSpinReduction;
    ApplyAt(body_, right * (-d * mass * reduction * fraction * (antiSpin / float(n)) * 0.5f), atRear);
  }

  // Turbo and nitro push along the car.
  const Engine& engine = drivetrain_.engine;
  float boost = std::max(0.0f, engine.turboAcceleration);
  if (participant_->nitroAmount > 0.001f) boost += controls.nitro * engine.nitroAcceleration;
  const float wheelSpeed = drivetrain_.differentials[0].spin * drivetrain_.gearbox.drivenRadius;
  const float torque = engine.GetTorque(engine.rpm, wheelSpeed);
  // The boost scales with throttle, clutch and the share of wheels on the ground, so nitro adds no
  // push with the throttle released.
  float push = torque * drivetrain_.clutch * boost * body_.mass * fraction * controls.throttle * kGravity;
  if (drivetrain_.gearbox.currentGear == Gearbox::kReverse) push = -push;
  body_.force += forward * push;
}

}  // namespace vv
