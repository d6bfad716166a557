#include "world/Wire.h"

namespace vv {

void Wire::Setup(const Vector3& a, const Vector3& b, RigidBody* first, RigidBody* second) {
  endA = a;
  endB = b;
  bodyA = first;
  bodyB = second;
  Reset();
}

void Wire::Reset() {
  active = false;
  activityTime = 0.0f;
}

void Wire::Activate(float seconds) {
  active = true;
  activityTime = seconds;
}

void Wire::Simulate(float dt, bool) {
  activityTime -= dt;
  if (activityTime <= 0.0f) Reset();
}

}  // namespace vv
