#pragma once

// A scripted input device that attacks: full throttle at the nearest rival
// car still in the race, aimed a little ahead of it; when the car has been
// stuck for a while (pinned against a wall or another car) it backs off
// with the steering turned the other way, then goes again. Spans of the
// scripted device still win over it. The test hands it the car to watch
// and the rivals.

#include <algorithm>
#include <cmath>
#include <vector>

#include "CarSteeringAxis.h"
#include "ScriptedInputController.h"
#include "car/Car.h"
#include "game/race/Player.h"

namespace vv::test {

class ChaseInputController : public ScriptedInputController {
 public:
  void SetTime(int32_t ms) {
    ScriptedInputController::SetTime(ms);
    Think(ms);
  }

  bool GetAxis(int kind, float* value) override {
    if (ScriptedInputController::GetAxis(kind, value)) return true;
    if (!car || kind > 2) return false;
    switch (kind) {
      case 0: *value = backing_ ? -steer_ : steer_; break;
      case 1: *value = backing_ ? 0.0f : 1.0f; break;
      default: *value = backing_ ? 1.0f : 0.0f; break;  // a held brake at a stop backs up
    }
    return *value != 0.0f;
  }

  const Car* car = nullptr;
  std::vector<const Player*> rivals;
  float leadSeconds = 0.3f;
  float steeringGain = 1.7f;  // per radian, of the wheels' steering
  int32_t stuckAfterMs = 1500, backOffMs = 1200;

 private:
  void Think(int32_t ms) {
    if (!car) return;
    const RigidBody& body = car->Body();
    const Vector3 own = body.Position();
    const Player* target = nullptr;
    float nearest = 1.0e30f;
    for (const Player* p : rivals) {
      if (!p || !p->car || p->outOfRace) continue;
      const float d = (p->car->Body().Position() - own).LengthSquared();
      if (d < nearest) nearest = d, target = p;
    }
    steer_ = 0.0f;
    if (target) {
      const RigidBody& other = target->car->Body();
      const Vector3 to = other.Position() + other.linearVelocity * leadSeconds - own;
      // Right of the nose is positive.
      const float angle = std::atan2(to.Dot(body.transform.Row(0)), to.Dot(body.transform.Row(2)));
      steer_ = CarSteeringAxis(*car, steeringGain * angle);
    }
    const Vector3& v = body.linearVelocity;
    const float speed = std::sqrt(v.x * v.x + v.z * v.z);
    const int32_t step = lastMs_ == kNever ? 0 : std::max(ms - lastMs_, 0);
    lastMs_ = ms;
    if (ms < 0) return;
    if (backing_) {
      if ((backedMs_ += step) >= backOffMs) backing_ = false, slowMs_ = 0;
      return;
    }
    slowMs_ = speed < 2.0f ? slowMs_ + step : 0;
    if (slowMs_ >= stuckAfterMs) backing_ = true, backedMs_ = 0;
  }

  static constexpr int32_t kNever = -1000000;
  float steer_ = 0.0f;
  bool backing_ = false;
  int32_t slowMs_ = 0, backedMs_ = 0, lastMs_ = kNever;
};

}  // namespace vv::test
