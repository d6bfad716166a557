#include <algorithm>
#include <cmath>

#include "car/Car.h"
#include "car/TrackSurfaces.h"
#include "physics/CollisionMesh.h"
#include "physics/PhysicsWorld.h"

namespace vv {
namespace {

constexpr float kGravity = 9.81f;
constexpr float kQuarterGravity = 2.4525f;  // a quarter of the car's weight per unit mass
constexpr int kWheelTriangles = 64;
constexpr float kProbeRadius = 0.05f;
constexpr float kContactProbeRadius = 0.065f;

// A wheel's ground contact: where, the ground's face and surface, and the
// tire record for that ground.
void RecordContact(Car& car, int i, const SphereContact& hit) {
  WheelObject& w = car.Wheel(i);
  car.wheelContactPoints[i] = hit.point;
  car.wheelFaceNormals[i] = hit.faceNormal;
  car.wheelSurfaceIds[i] = hit.surfaceId;
  w.contactNormal = hit.normal;
  w.surface = car.TireSurfaceFor(hit.surfaceId);
}

}  // namespace

void Car::SetUpWheels() {
  // The centre of mass, the total mass, the seat offset and the steering
  // values have been taken from the data by LoadPhysicsParameters.
  const Vector3& com = physics_.centerOfMass;
  for (int axle = kFrontAxle; axle <= kRearAxle; ++axle) {
    const CarAxleSuspension& s = suspension_[axle];
    restExtension[axle] =
        tires_.axle[axle].suspensionLift + s.restLength - physics_.mass * kQuarterGravity / s.springStiffness;
  }
  for (int i = 0; i < 4; ++i) {
    const int axle = i / 2;
    const AxleTires& t = tires_.axle[axle];
    const CarAxleSuspension& s = suspension_[axle];
    WheelObject& w = wheels_[i];
    w.SetUp(t.mass, t.momentOfInertia, t.radius);
    // The hub stands one wheel radius above the model's ground plane.
    const Vector3& rest = wheelRestPositions[i];
    w.local.SetTranslation(rest);
    w.hub = {rest.x, t.radius - com.y, rest.z};
    SuspensionState& state = suspensionStates[i];
    state.attachment = w.hub;
    state.stiffness = s.springStiffness;
    state.bumpDamping = s.bumpDamping;
    state.reboundDamping = s.reboundDamping;
    const float lift = t.suspensionLift;
    state.restLength = lift + s.restLength;
    state.minLength = lift + s.minLength;
    state.maxLength = lift + s.maxLength;
    state.bumpStopLength = lift + s.minLength + s.bumperLength;
    state.bumpStopStiffness = s.bumperConst;
    state.bumpStopRestitution = s.bumperRestitution;
  }
}

const TireSurfaceRecord* Car::TireSurfaceFor(int32_t surfaceId) const {
  const TrackServices* track = currentTrackServices;
  int kind = track ? SurfaceTypeOf(*track, surfaceId).dynamics : 0;
  if (kind < 0 || kind >= std::max(tireSurfaceCount, 1)) kind = 0;
  return &tireSurfaces[kind];
}

void Car::UpdateSuspension() {
  const TrackServices* track = currentTrackServices;
  const CollisionMesh* mesh = track ? track->GetCollisionMesh() : nullptr;
  const Matrix4& m = body_.transform;
  const Vector3 up = m.Row(1);

  // One box in the body frame around every wheel's reach and the body's
  // origin, and the track's triangles in it, with their faces worked out
  // once for the four wheels.
  // Kept per thread rather than on the stack: the arrays' constructors
  // cleared several kilobytes every car every step, only to be overwritten.
  thread_local CollisionTriangle triangles[kWheelTriangles];
  thread_local SweepFace faces[kWheelTriangles];
  int count = 0;
  if (mesh) {
    Vector3 lo, hi;
    for (const WheelObject& w : wheels_) {
      const float maxLength = suspensionStates[w.Index()].maxLength;
      lo = {std::min(lo.x, w.hub.x - 0.05f), std::min(lo.y, w.hub.y - maxLength - w.radius),
            std::min(lo.z, w.hub.z - 0.05f)};
      hi = {std::max(hi.x, w.hub.x + 0.05f), std::max(hi.y, w.hub.y + 0.05f), std::max(hi.z, w.hub.z + 0.05f)};
    }
    const BoxShape box{(lo + hi) * 0.5f, (hi - lo) * 0.5f};
    count = mesh->CollideBox(box, m, track->GetPhysicsSurfaces(), triangles, kWheelTriangles, kBodyCollision,
                             wheelTriangles_.get(), faces);
  }

  // The wheel's own weight, and every length as the last update left it
  // (the anti-roll bar reads the partner's).
  const float weight = tires_.axle[kFrontAxle].mass * kGravity * up.y;
  float lengths[4];
  for (int i = 0; i < 4; ++i) lengths[i] = suspensionStates[i].length;

  const float dt = stepSeconds, inverseDt = inverseStep;
  for (int i = 0; i < 4; ++i) {
    WheelObject& w = wheels_[i];
    SuspensionState& s = suspensionStates[i];
    const int axle = w.Axle();
    // A wheel that came off leaves the car on its hub.
    const float allowance = w.Detached() ? w.radius * 0.5f : w.radius;
    const float reach = s.maxLength + w.radius;
    // The probe starts a little inside the hub, towards the centre line.
    const float inward = 0.75f * tires_.axle[axle].radius - kProbeRadius;
    Vector3 start = w.hub;
    start.x += start.x >= 0.0f ? -inward : inward;
    start.y += kProbeRadius;
    SphereContact hit;
    float fraction = 1.0f;
    bool found = false;
    if (count > 0) {
      const Segment motion{m.TransformPoint(start), up * -reach};
      found = CollisionMesh::SweepSphere(hit, motion, kProbeRadius, fraction, true, triangles, faces, count);
    }
    w.contact = fraction < 1.0f;
    // Where the wheel centre would touch the ground, and the top of the
    // travel.
    const float ground = w.hub.y - std::max(0.0f, fraction * reach - allowance);
    const float top = w.hub.y - s.minLength;
    // Spring, bump stop, anti-roll bar and the wheel's weight, with the
    // damper applied implicitly so that stiff dampers stay stable.
    const float l = lengths[i];
    float spring = (s.restLength - l) * s.stiffness;
    if (l < s.bumpStopLength) spring += (s.bumpStopLength - l) * s.bumpStopStiffness;
    const float rollbar = (l - lengths[i ^ 1]) * suspension_[axle].rollbarStiffness;
    const float dv = (-weight - spring + rollbar) * dt / w.mass;
    const float v = s.compressionSpeed;
    const float damping = v >= 0.0f ? s.bumpDamping : s.reboundDamping;
    const float damped = (v + dv) / (1.0f + damping * dt / w.mass);
    const float y0 = w.local.m[3][1];
    const float y1 = y0 + (v + dv * 0.5f) * dt;
    // Free in the air, pressed beyond the travel, or resting on the ground.
    float y, speed;
    s.overrun = 0.0f;
    if (ground < y1 || !found) {
      if (y1 > top) {
        y = top;
        speed = 0.7f * damped;
      } else {
        y = std::max(y1, ground);
        speed = damped;
      }
      w.contact = 0;
    } else if (ground > top) {
      s.overrun = ground - top;
      speed = (l - s.minLength) * inverseDt;
      y = top;
    } else {
      y = ground;
      speed = (ground - y0) * inverseDt;
    }
    s.compressionSpeed = speed;
    s.length = w.hub.y - y;
    w.local.m[3][1] = y;
    if (w.contact) RecordContact(*this, i, hit);
  }
}

void Car::AddWheelContacts() {
  const TrackServices* track = currentTrackServices;
  const CollisionMesh* mesh = track ? track->GetCollisionMesh() : nullptr;
  const Matrix4& m = body_.transform;
  const Vector3 up = m.Row(1);
  CollisionTriangle triangles[kWheelTriangles];
  for (int i = 0; i < 4; ++i) {
    WheelObject& w = wheels_[i];
    // Just above the tire's lowest point.
    const Vector3 centre = m.TransformPoint(w.local.Translation()) + up * (kProbeRadius - w.radius);
    int count = 0;
    if (mesh) {
      const BoxShape box{centre, {kContactProbeRadius, kContactProbeRadius, kContactProbeRadius}};
      count = mesh->CollectTriangles(box, track->GetPhysicsSurfaces(), triangles, kWheelTriangles, kBodyCollision);
    }
    SphereContact hit;
    w.contact = count > 0 && CollisionMesh::OverlapSphere(hit, triangles, count, centre, kContactProbeRadius, true);
    if (w.contact) RecordContact(*this, i, hit);
  }
}

void Car::AddBumpStopContacts() {
  const TrackServices* track = currentTrackServices;
  if (!world_ || !track) return;
  for (int i = 0; i < 4; ++i) {
    const SuspensionState& s = suspensionStates[i];
    if (!wheels_[i].contact || !(s.length < s.minLength + 0.001f)) continue;
    const float bounce = SurfaceTypeOf(*track, wheelSurfaceIds[i]).stiffness * s.bumpStopRestitution * body_.bounce;
    world_->AddStaticContact(wheelContactPoints[i], wheelFaceNormals[i], body_, s.overrun, bounce);
  }
}

void Car::GenerateBodyContacts(float, void* car) { static_cast<Car*>(car)->AddBumpStopContacts(); }

}  // namespace vv
