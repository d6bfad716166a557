#pragma once

// A wire hanging between two jointed track objects (power lines between
// poles): a chain of 16 points between two ends fixed in the poles'
// bodies, moved by position (Verlet) steps with gravity and damping and
// held together by distance constraints. It is shaped and settled once
// when it is set up; after that only active wires are simulated: a wire
// wakes with its poles and rests 4 s after they do. A pole whose joint
// breaks lets go of its end, which falls onto the track. Every view draws
// the visible wires as one strip of thin ribbons.

#include <cstdint>
#include <memory>
#include <span>

#include "core/Vector3.h"

namespace vv {

class CameraNode;
class Renderer;
struct Material;
struct RigidBody;

class Wire {
 public:
  static constexpr int kPoints = 16;
  static constexpr float kSag = 0.75f;
  static constexpr int kSettleSteps = 300;
  static constexpr float kActivity = 4.0f;
  // Bits of `looseEnds`.
  static constexpr uint32_t kLooseA = 1, kLooseB = 4;
  static constexpr int kMaxDrawn = 253;

  // Hangs the wire between two world points, end A on `bodyA` and end B
  // on `bodyB` (bodies of jointed objects), and shapes it.
  void Setup(const Vector3& a, const Vector3& b, RigidBody* bodyA, RigidBody* bodyB);
  // Both ends attached, back to the rest shape, inactive. The first call
  // shapes the sagging arc and settles it for 3 s.
  void Reset();
  // Simulated for `seconds` more (a pole that moved shakes it).
  void Activate(float seconds);
  // One step of `dt` seconds: loose ends, Verlet step (on the track's
  // ground when `groundContact` and an end is loose), activity, 16 rounds
  // of the constraints. While `settling` no end comes loose.
  void Simulate(float dt, bool groundContact, bool settling = false);

  // The ends in the world, from the bodies' current poses.
  Vector3 WorldAnchorA() const;
  Vector3 WorldAnchorB() const;

  // Draws the wires inside the camera's view (at most 253) as one strip
  // through the renderer's dynamic buffers; nothing is locked when none is
  // in view.
  static void RenderAll(std::span<const std::unique_ptr<Wire>> wires, Renderer& renderer, const CameraNode& camera,
                        Material& material);

  Vector3 rest[kPoints], previous[kPoints], current[kPoints];
  // The ends in the frames of body A and body B.
  Vector3 anchorA, anchorB;
  Vector3 centre;
  float radius = 0.0f;
  uint32_t looseEnds = 0;
  RigidBody* bodyA = nullptr;
  RigidBody* bodyB = nullptr;
  float segmentLength = 0.0f;
  float length = 0.0f;
  bool active = false;
  float activityTime = 0.0f;
  bool shaped = false;
};

}  // namespace vv
