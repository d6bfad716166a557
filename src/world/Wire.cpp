/*
 * Simulates wires as chains of points hung between two anchors, each fixed to a rigid body or to
 * the world, and draws the visible ones as a single triangle strip. Setup stores the anchors in
 * their bodies' frames and calls Reset, which on its first run shapes the sag, settles it by
 * simulation and keeps the result as the rest pose that later resets copy back. Simulate moves the
 * points first and then restores the segment lengths. An end whose body has broken is no longer
 * held, and is drawn from its last chain point.
 */
#include "world/Wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "physics/CollisionMesh.h"
#include "physics/RigidBody.h"
#include "render/CameraNode.h"
#include "render/DeviceBuffer.h"
#include "render/Frustum.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/SurfaceRecord.h"
#include "render/VertexFormat.h"
#include "world/DynamicObject.h"
#include "world/JointedObjects.h"
#include "world/Track.h"

namespace vv {

namespace {

constexpr float kDamping = 0.99f;
constexpr float kGravity = 9.81f;
constexpr int kConstraintRounds = 16;
constexpr float kSettleStep = 0.01f;
constexpr float kSettleActivity = 10.0f;
constexpr float kHalfHeight = 0.05f;
constexpr uint32_t kWireVertexFormat = kFvfXyz | kFvfDiffuse | FvfTex(1);
// The chain's points and both anchors. The literals 17, 0.0588235 and 38 below fit 16 points, and
// have to change with that number.
constexpr int kPositions = Wire::kPoints + 2;
constexpr int kVerticesPerWire = 2 * kPositions;

struct WireVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(WireVertex) == 24);

// A point of `body`'s frame in the world (rows x, y, z axes and position).
Vector3 ToWorld(const RigidBody* body, const Vector3& local) {
  if (!body) return local;
  const Matrix4& m = body->transform;
  return m.Row(0) * local.x + m.Row(1) * local.y + m.Row(2) * local.z + m.Translation();
}

Vector3 ToLocal(const RigidBody* body, const Vector3& world) {
  if (!body) return world;
  const Matrix4& m = body->transform;
  const Vector3 d = world - m.Translation();
  // Undoes ToWorld only while the body's axes are orthonormal.
  return {d.Dot(m.Row(0)), d.Dot(m.Row(1)), d.Dot(m.Row(2))};
}

bool Broken(const RigidBody* body) {
  if (!body || !body->owner) return false;
  // The first cast is unchecked, so a body's owner has to be a DynamicObject; only the step to
  // JointedObject is tested.
  const auto* jointed = dynamic_cast<const JointedObject*>(static_cast<const DynamicObject*>(body->owner));
  return jointed && jointed->Broken();
}

bool Awake(const RigidBody* body) { return body && (body->flags & kBodyEnabled) != 0; }

// Moves `point` along the line from `anchor` onto the distance `c` from it.
void HoldAt(Vector3& point, const Vector3& anchor, float c) {
  const Vector3 d = point - anchor;
  const float length = d.Length();
  // A point lying on its anchor has no direction to move in and stays put.
  if (length > 0.0f) point = anchor + d * (c / length);
}

}  // namespace

void Wire::Setup(const Vector3& a, const Vector3& b, RigidBody* first, RigidBody* second) {
  looseEnds = 0;
  bodyA = first;
  bodyB = second;
  centre = (a + b) * 0.5f;
  // RenderAll culls with this sphere. Simulate does not move it, so the whole span plus 5, rather
  // than half the span, leaves room for swinging.
  radius = (a - b).Length() + 5.0f;
  anchorA = ToLocal(first, a);
  anchorB = ToLocal(second, b);
  Reset();
}

Vector3 Wire::WorldAnchorA() const { return ToWorld(bodyA, anchorA); }
Vector3 Wire::WorldAnchorB() const { return ToWorld(bodyB, anchorB); }

void Wire::Reset() {
  looseEnds = 0;
  if (!shaped) {
    shaped = true;
    const Vector3 A = WorldAnchorA(), B = WorldAnchorB();
    const float d = (A - B).Length();
    // Half the span is then longer than the sag, which keeps k positive.
    if (d > 2.0f * kSag) {
      // The arc through both ends and the middle `kSag` below their line.
      const float k = ((d / 2) * (d / 2) - kSag * kSag) * 0.666667f;
      // Here k is the height of the circle's centre above the line between the ends, k + kSag is
      // the radius and theta the arc's angle. The exact height is ((d/2)^2 - kSag^2) / (2 kSag),
      // so the factor 0.666667 fits a sag of 0.75.
      const float theta = 2.0f * std::atan((d / 2) / k);
      length = (k + kSag) * theta;
      segmentLength = length * 0.0588235f;
      const float low = std::cos(theta / 2);
      for (int i = 1; i <= kPoints; ++i) {
        const float phi = std::numbers::pi_v<float> / 2 - theta / 2 + float(i) * theta / 17.0f;
        // Runs from 0 at the ends to 1 at the middle of the arc.
        const float h = (std::sin(phi) - low) / (1.0f - low);
        current[i - 1] = previous[i - 1] = {A.x, A.y - kSag * h, A.z};
      }
    } else {
      // Ends this close leave no arc to sag along: a straight chain.
      length = d;
      segmentLength = d / 17.0f;
      for (int i = 1; i <= kPoints; ++i) current[i - 1] = previous[i - 1] = A + (B - A) * (float(i) / 17.0f);
    }
    active = true;
    activityTime = kSettleActivity;
    // Settling skips the check for broken bodies, so the rest pose is shaped with both ends held.
    for (int step = 0; step < kSettleSteps; ++step) Simulate(kSettleStep, false, true);
    std::copy(std::begin(current), std::end(current), rest);
  }
  std::copy(std::begin(rest), std::end(rest), current);
  // Simulate reads speed from the difference of the two arrays, so equal arrays start the wire at
  // rest.
  std::copy(std::begin(rest), std::end(rest), previous);
  active = false;
  activityTime = 0.0f;
}

void Wire::Activate(float seconds) {
  active = true;
  activityTime = seconds;
}

void Wire::Simulate(float dt, bool groundContact, bool settling) {
  // At most one end comes loose: once a bit is set the check no longer runs, and A wins if both
  // bodies are broken.
  if (!settling && looseEnds == 0) {
    if (Broken(bodyA)) looseEnds |= kLooseA;
    else if (Broken(bodyB)) looseEnds |= kLooseB;
  }

  float floors[kPoints];
  const Track* track = currentTrack;
  const bool ground = groundContact && looseEnds != 0 && track && track->collisionMesh;
  for (int i = 0; i < kPoints; ++i) {
    floors[i] = current[i].y - 100.0f;
    if (!ground) continue;
    RayQuery query;
    query.maxLength = 1.0f;
    query.surfaces = track->surfacePhysics;
    // Starting a quarter unit up lets a point that has sunk slightly still meet the surface. A
    // miss puts the floor 4.75 below the point.
    const Vector3 from = current[i] + Vector3{0.0f, 0.25f, 0.0f};
    RayHit hit;
    floors[i] = track->collisionMesh->CastRay(query, from, {0.0f, -1.0f, 0.0f}, &hit, 1) ? from.y - hit.distance
                                                                                         : from.y - 5.0f;
  }

  // Speed is kept as movement per step, so gravity is scaled by dt squared: a step of 0.01 adds
  // 0.000981. Damping also applies per step, so the step rate affects how quickly the wire calms
  // down.
  const float fall = kGravity * dt * dt;
  for (int i = 0; i < kPoints; ++i) {
    Vector3 v = (current[i] - previous[i]) * kDamping;
    v.y -= fall;
    previous[i] = current[i];
    current[i] += v;
    if (current[i].y < floors[i]) current[i].y = floors[i];
  }

  // A held end on an awake body restarts the timer; the body of a loose end no longer counts.
  if ((!(looseEnds & kLooseA) && Awake(bodyA)) || (!(looseEnds & kLooseB) && Awake(bodyB))) {
    activityTime = kActivity;
  } else {
    activityTime -= dt;
    if (activityTime < 0.0f) active = false;
  }

  const Vector3 A = WorldAnchorA(), B = WorldAnchorB();
  const float c = segmentLength, c2 = c * c;
  for (int round = 0; round < kConstraintRounds; ++round) {
    if (!(looseEnds & kLooseA)) HoldAt(current[0], A, c);
    for (int i = 0; i + 1 < kPoints; ++i) {
      const Vector3 delta = current[i + 1] - current[i];
      const float denominator = delta.Dot(delta) + c2;
      if (!(denominator > 0.0f)) continue;  // two points on one spot of a wire of no length
      // Zero at the right length, and found without a square root. At twice the length f is 1/5 -
      // 1/2 = -0.3, so both points move inwards by 0.3 of delta and end 0.8 c apart; the repeated
      // rounds even out such overshoot.
      const float f = c2 / denominator - 0.5f;
      current[i] -= delta * f;
      current[i + 1] += delta * f;
    }
    if (!(looseEnds & kLooseB)) HoldAt(current[kPoints - 1], B, c);
  }
}

void Wire::RenderAll(std::span<const std::unique_ptr<Wire>> wires, Renderer& renderer, const CameraNode& camera,
                     Material& material) {
  Frustum frustum;
  Frustum::Setup(camera.world, frustum, camera.bounds);
  const Wire* visible[kMaxDrawn];
  int n = 0;
  for (const std::unique_ptr<Wire>& wire : wires) {
    // Wires past the limit are left out in list order, not by distance.
    if (n == kMaxDrawn) break;
    bool inside = true;
    for (const Frustum::Plane& p : frustum.planes) inside = inside && p.normal.Dot(wire->centre) + p.d >= -wire->radius;
    if (inside) visible[n++] = wire.get();
  }
  // This also keeps the unsigned index count below from wrapping.
  if (n == 0) return;
  VertexBuffer* vb = renderer.GetDynamicVertexBuffer(kWireVertexFormat, sizeof(WireVertex));
  IndexBuffer* ib = renderer.GetDynamicIndexBuffer0();
  if (!vb || !ib) return;

  // Each wire takes 36 indices and each join 2 more, so 36n + 2(n - 1); three wires take 112.
  const uint32_t indexCount = uint32_t(38 * n - 2);
  auto* indices = static_cast<uint16_t*>(ib->LockAppend(indexCount * 2));
  if (!indices) return;
  uint16_t* out = indices;
  for (int w = 0; w < n; ++w) {
    const uint16_t first = uint16_t(kVerticesPerWire * w);
    if (w > 0) {
      // Degenerate triangles join this wire's strip to the last one's.
      *out++ = uint16_t(first - 1);
      *out++ = first;
    }
    for (int k = 0; k < kVerticesPerWire; ++k) *out++ = uint16_t(first + k);
  }
  const uint32_t startIndex = ib->writePosition;
  ib->Unlock();

  auto* vertices = static_cast<WireVertex*>(vb->LockAppend(uint32_t(kVerticesPerWire * n) * sizeof(WireVertex)));
  if (!vertices) return;
  WireVertex* v = vertices;
  for (int w = 0; w < n; ++w) {
    const Wire& wire = *visible[w];
    for (int k = 0; k < kPositions; ++k) {
      Vector3 p;
      if (k == 0) p = (wire.looseEnds & kLooseA) ? wire.current[0] : wire.WorldAnchorA();
      else if (k == kPositions - 1) p = (wire.looseEnds & kLooseB) ? wire.current[kPoints - 1] : wire.WorldAnchorB();
      else p = wire.current[k - 1];
      // The texture runs forwards along one segment and backwards along the next, so neighbouring
      // segments can share their vertices.
      const float u = (k & 1) ? 8.0f : 0.0f;
      *v++ = {p.x, p.y - kHalfHeight, p.z, 0xFFFFFFFFu, u, 1.0f};
      *v++ = {p.x, p.y + kHalfHeight, p.z, 0xFFFFFFFFu, u, 0.0f};
    }
  }
  const uint32_t firstVertex = vb->writePosition;
  vb->Unlock();

  SurfaceRecord s;
  s.material = &material;
  s.vertexFormat = kWireVertexFormat;
  s.vertexStride = sizeof(WireVertex);
  s.primitiveType = kTriangleStrip;
  s.vertexCount = uint32_t(kVerticesPerWire * n);
  // A strip has two triangles fewer than indices, the degenerate ones included.
  s.primitiveCount = uint32_t(38 * n - 4);
  s.indexCount = indexCount;
  // The indices count from 0 within this batch, and the base moves them to where the vertices were
  // appended.
  s.baseVertex = int32_t(firstVertex);
  s.startIndex = startIndex;
  s.vertexBuffer = vb;
  s.indexBuffer = ib;
  renderer.BeginMaterial(&material);
  renderer.BeginPass(0);
  renderer.SetWorldIdentity();
  renderer.CommitShaderChanges(s, 0);
  renderer.EndMaterial();
}

}  // namespace vv
