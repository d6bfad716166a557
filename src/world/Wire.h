#pragma once

// A wire hanging between two jointed track objects (power lines between
// poles): its two ends, the bodies they hang from, and whether it is being
// simulated. The manager sets wires up from the track's wire dummies, wakes
// them with their poles, resets them at a race start and simulates the
// active ones every physics step.
// Stand-in: the wire's rope simulation, ground contact and drawing.

#include "core/Vector3.h"

namespace vv {

struct RigidBody;

class Wire {
 public:
  // Hangs the wire between two world points, end A on `bodyA` and end B
  // on `bodyB`.
  void Setup(const Vector3& a, const Vector3& b, RigidBody* bodyA, RigidBody* bodyB);
  // Back to the rest shape, inactive.
  void Reset();
  // Simulated for `seconds` more (a pole that moved shakes it).
  void Activate(float seconds);
  // One step of `dt` seconds; the wire goes inactive when its activity time
  // runs out.
  void Simulate(float dt, bool groundContact);

  Vector3 endA, endB;
  RigidBody* bodyA = nullptr;
  RigidBody* bodyB = nullptr;
  bool active = false;
  float activityTime = 0.0f;
};

}  // namespace vv
