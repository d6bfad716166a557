// The tires: one record per surface kind combining the kind's factors with
// the car's tire data, and the slip-based friction model that turns each
// wheel's contact into forces on the car body and torques on its spin.

#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "car/CarParameters.h"
#include "car/Participant.h"
#include "core/FatalError.h"
#include "core/MathFunctions.h"
#include "core/PropertyDb.h"

namespace vv {
namespace {

constexpr char kTireDynamicsTable[] = "Data.Physics.TireDynamics";
constexpr float kQuarterGravity = 2.4525f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kSpinDragPerKg = 0.00981f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kKappaMin = -20.0f, kKappaMax = 50.0f;
constexpr float kCrawl = 0.15f;  // m/s below which the damping holds the tire
constexpr float kInverseGravity = 0.101936795f;

// Force at a world-space offset from the body's centre.
[[gnu::always_inline]] inline void ApplyAt(RigidBody& body, const Vector3& force, const Vector3& offset) {
  body.force += force;
  body.torque += offset.Cross(force);
}

Vector3 Normalized(const Vector3& v) { return v * (1.0f / std::sqrt(v.Dot(v))); }

}  // namespace

void Car::LoadTireDynamics() {
  CarParameters p;
  p.Load(participant_->carIndex);
  p.ApplyTuning(participant_->tuning);
  const TireParameters& t = p.tires;
  PropertyDb* table = GetPropertyDb()->GetTable(kTireDynamicsTable);
  const int count = table->GetNumChildren();
  // The car keeps a fixed number of records; a database with more kinds
  // would write past them.
  if (count > kMaxTireSurfaces)
    FatalError("%s has %d surface kinds; a car holds at most %d", kTireDynamicsTable, count, kMaxTireSurfaces);

  const float w = physics_.mass * kQuarterGravity;
  const float kLat = 2.68f * w * t.optimalSlipLoad / std::tan(t.optimalSlipAngle * kDegreesToRadians);
  const float kLoad = w * t.optimalLoadFactor * 0.001f;
  const float kLong = (w / t.optimalSlipRatio * t.optimalSlipLoad * 2.68f) / (w * 0.001f);
  for (int i = 0; i < count; ++i) {
    const PropertyDb& c = *table->GetChild(i);
    TireSurfaceRecord& r = tireSurfaces[i];
    float z[3], x[3], cz[2], zf[2], xf[2];
    c.GetVector3(z, "ZStiffness");
    c.GetVector3(x, "XStiffness");
    c.GetVector2(cz, "CStiffness");  // read, but the model's camber values are fixed
    c.GetVector2(zf, "ZFriction");
    c.GetVector2(xf, "XFriction");
    r.rollingResistance = c.GetFloat("RollingResistance") * t.rollingResistance;
    r.inducedDrag = c.GetFloat("InducedDragCoeff") * t.inducedDrag;
    r.pneumaticTrail = c.GetFloat("PneumaticTrail") * t.pneumaticTrail;
    r.pneumaticOffset = c.GetFloat("PneumaticOffset") * t.pneumaticOffset;
    r.longitudinalStiffness[0] = 0.0f;
    r.longitudinalStiffness[1] = z[1] * kLong;
    r.longitudinalStiffness[2] = 0.0f;
    r.lateralStiffness[0] = x[0] * kLat;
    r.lateralStiffness[1] = x[1] * kLoad;
    r.lateralStiffness[2] = 0.0f;
    r.camberStiffness[0] = 50.0f;
    r.camberStiffness[1] = 6.4f;
    r.longitudinalFriction[0] = t.zFriction.stock * zf[0];
    r.longitudinalFriction[1] = t.zFriction.upgraded * zf[1];
    r.lateralFriction[0] = t.xFriction.stock * xf[0];
    r.lateralFriction[1] = t.xFriction.upgraded * xf[1];
    r.frictionBoost = c.GetFloat("FrictionBoost");
    r.slideUnderSteer = c.GetFloat("SlideUnderSteer");
    r.slideControl = c.GetFloat("SlideControl");
    r.underSteer = c.GetFloat("UnderSteer");
    r.slowDown = c.GetFloat("SlowDown");
    r.antiSpin = c.GetFloat("AntiSpin");
  }
  tireSurfaceCount = count;
  // Wheels on the ground point at records that were just rewritten; the
  // next suspension update picks them again.
}

void WheelObject::ComputeTireForces() {
  TireState& s = tire;
  s.slipAngle = 0.0f;
  s.slipSpeed = 0.0f;
  s.lateralSpeed = 0.0f;
  s.combinedSlip = 0.0f;
  const float r = radius;

  // In the air the spin only slows down.
  if (!contact || normalLoad <= 0.01f || !surface) {
    s.longitudinalForce = s.lateralForce = 0.0f;
    s.slipRatio = s.lateralSlip = 0.0f;
    s.rollingResistanceForce = 0.0f;
    s.longitudinalForceNormalised = s.lateralForceNormalised = 0.0f;
    s.relaxationFraction = 1.0f;
    s.spinDrag = mass * spin * kSpinDragPerKg;
    frictionTorque = -(s.spinDrag * r) + (spin >= 0.0f ? -brakeTorque : brakeTorque);
    reactionTorque = 0.0f;
    return;
  }
  RigidBody& body = car_->Body();
  const Matrix4& m = body.transform;
  const float dt = car_->stepSeconds;
  const TireSurfaceRecord& k = *surface;
  const float load = normalLoad;

  // The contact point and its velocity.
  const Vector3 offset = m.TransformVector({hub.x, hub.y - r, hub.z});
  const Vector3 u = body.angularVelocity.Cross(offset) + body.linearVelocity;

  // Directions along and across the tire on the ground, and the
  // camber's sine.
  const Vector3 axle = m.TransformVector(local.Row(0));
  const Vector3 n = contactNormal;
  Vector3 along = axle.Cross(n);
  along = along.Dot(along) < 0.0001f ? m.TransformVector(local.Row(2)) : Normalized(along);
  Vector3 across = n.Cross(along);
  across = across.Dot(across) < 0.0001f ? m.TransformVector(local.Row(1)) : Normalized(across);
  const float cosine = std::min(1.0f, std::fabs(axle.Dot(across)));
  float camber = std::sqrt(1.0f - cosine * cosine);
  if (axle.Dot(n) > 0.0f) camber = -camber;

  // Stiffness and friction at this load (kN).
  const float kn = load * 0.001f;
  const float cx = kn * k.longitudinalStiffness[1] + kn * kn * k.longitudinalStiffness[0];
  // sin(2 atan q) = 2q / (1 + q^2): the curve's peak at q = 1 without a
  // trigonometric call.
  const float q0 = kn / k.lateralStiffness[1];
  const float cy = k.lateralStiffness[0] * (2.0f * q0 / (1.0f + q0 * q0));
  const float mx = kn * k.longitudinalFriction[1] + k.longitudinalFriction[0];
  const float my = kn * k.lateralFriction[1] + k.lateralFriction[0];

  // A wheel neither driven nor braked rolls with the ground.
  const float vLat = u.Dot(across), vLong = u.Dot(along);
  if (!DrivetrainPart::parent && brakeTorque < 0.01f) spin = vLong * inverseRadius;

  // The slip ratio relaxes towards the slip over the tire's length.
  const float slip = r * spin - vLong;
  const float speed = std::fabs(vLong);
  const float longRate = s.longitudinalRelaxation;
  const float q = 2.0f * speed * longRate * dt;
  float kappa = s.slipRatio;
  if (q < 1.0f) {
    const float before = kappa;
    kappa += (slip - speed * kappa) * longRate * dt;
    if ((slip < 0.0f && kappa >= 0.0f) || (slip >= 0.0f && kappa < 0.0f)) kappa *= -0.3f;
    if ((kappa < 0.0f) != (before < 0.0f) && before != 0.0f) kappa *= 0.3f;
    kappa = std::clamp(kappa, kKappaMin, kKappaMax);
  } else {
    kappa = slip / speed;
  }
  // The lateral slip likewise, faster at a crawl.
  float t = s.lateralSlip;
  float rate = s.lateralRelaxation;
  if (q >= 1.0f) {
    t = vLat / speed;
  } else {
    rate = (40.0f - 39.0f * q) * s.lateralRelaxation;
    t += (vLat - speed * t) * rate * dt;
  }
  const float a = PolyAtan(t);
  s.slipRatio = kappa;
  s.lateralSlip = t;
  s.slipAngle = a;
  s.slipSpeed = slip;
  s.lateralSpeed = vLat;
  s.relaxationFraction = q;

  // Normalised slips, the lateral one with the camber's thrust.
  const float sx = cx * kappa / (mx * load);
  const float sy = t * cy / (my * load);
  const float g = (6.4f * kn + 50.0f * kn * kn) / (my * load) * camber;
  const float divisor = a < 0.0f ? 1.0f + g : 1.0f - g;
  const float syc = divisor < 0.0001f ? sy * 10000.0f : sy / divisor;

  // The aligning term, turned round at the rear.
  const float p = std::fabs(sy) * k.pneumaticOffset * 0.852f;
  float aligning = std::max(0.0f, PolySin(2.3f * PolyAtan(3.75f * p - 2.75f * PolyAtan(p))) * 0.51f);
  if (sy < 0.0f) aligning = -aligning;
  if (Index() >= 2) aligning = -aligning;

  // Combined slip, the friction it reaches and its split.
  const float combined = std::sqrt(sx * sx + syc * syc);
  s.combinedSlip = combined;
  float shape = 1.0f;
  if (combined <= kTwoPi) {
    const float b = 0.5f * (mx * cy) / (my * cx);
    shape = (b + 0.5f) - (0.5f - b) * PolyCos(combined * 0.5f);
  }
  const float level = PolySin(1.4f * PolyAtan(1.2f * 0.714f * combined - 0.2f * PolyAtan(0.714f * combined)));
  const float den = std::max(0.001f, std::sqrt(kappa * kappa + (shape * t) * (shape * t)));
  const float fx = kappa / den * level;
  float fy = std::sqrt(std::max(0.0f, level * level - fx * fx));
  if (a >= 0.0f) fy = -fy;
  s.longitudinalForceNormalised = fx;
  s.lateralForceNormalised = fy;

  // Forces, the spin's drag, and the damping that holds a tire at
  // a crawl.
  float fLong = fx * load * mx;
  float fLat = k.pneumaticTrail * load * aligning * my * inverseRadius + fy * load * my;
  s.spinDrag = std::copysign(std::fabs(PolySin(a) * fLat) * k.inducedDrag, spin) + mass * spin * kSpinDragPerKg;
  if (std::fabs(vLat) < kCrawl) fLat += std::sqrt(rate * load * cy * kInverseGravity) * vLat * -0.3f;
  if (speed < kCrawl) fLong += std::sqrt(load * longRate * cx * kInverseGravity) * vLong * -0.3f;
  s.longitudinalForce = fLong;
  s.lateralForce = fLat;

  // On the body at the contact point.
  ApplyAt(body, along * fLong + across * fLat, offset);

  // The boost grips harder, but never more than stops the sideways
  // slide within the step; it acts on the car's centre line.
  const float bx = load * fx * k.frictionBoost;
  float by = load * fy * k.frictionBoost;
  const float stop = std::fabs(load * vLat / dt);
  const float base = load * fy;
  if (stop < base + by) by = base <= stop ? stop - base : 0.0f;
  ApplyAt(body, along * bx + across * by, m.TransformVector({0.0f, 0.0f, hub.z}));

  // Rolling resistance and the torques on the spin.
  s.rollingResistanceForce = load * k.rollingResistance;
  reactionTorque = (-fLong - bx) * r;
  const float resist = s.rollingResistanceForce * r + brakeTorque;
  frictionTorque = -(s.spinDrag * r) + (spin >= 0.0f ? -resist : resist);
}

}  // namespace vv
