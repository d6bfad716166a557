#pragma once

// A scripted input device that drives a car round a closed line (the AI
// racing line): throttle up to a cruising speed, and the steering axis
// towards the point of the line a speed-dependent distance ahead (pure
// pursuit). Spans of the scripted device still win over it, so a test can
// brake, steer or press buttons on top. The test hands it the car to watch.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "CarSteeringAxis.h"
#include "ScriptedInputController.h"
#include "car/Car.h"

namespace vv::test {

class PursuitInputController : public ScriptedInputController {
 public:
  // `line`: the closed line's points in driving order.
  explicit PursuitInputController(std::vector<Vector3> line, float cruise = 25.0f)
      : cruiseSpeed(cruise), line_(std::move(line)) {}

  // A new line (the AI data loads with the level), searched afresh.
  void SetLine(std::vector<Vector3> line) {
    line_ = std::move(line);
    nearest_ = 0;
    found_ = false;
  }

  void SetTime(int32_t ms) {
    ScriptedInputController::SetTime(ms);
    if (!car || ms <= 0) return;
    const Vector3& v = car->Body().linearVelocity;
    const bool still = v.x * v.x + v.z * v.z < kStillSpeed * kStillSpeed;
    if (!still || sinceMs_ < 0) sinceMs_ = ms;
    resetNow_ = still && ms - sinceMs_ >= kPatienceMs;
    if (resetNow_) sinceMs_ = ms;
  }

  bool RawButtonPressed(int position) override {
    return ScriptedInputController::RawButtonPressed(position) || (position == kResetButton && resetNow_);
  }

  bool GetAxis(int kind, float* value) override {
    if (ScriptedInputController::GetAxis(kind, value)) return true;
    if (!car || line_.size() < 3 || kind > 2) return false;
    const RigidBody& body = car->Body();
    const Vector3& v = body.linearVelocity;
    const float speed = std::sqrt(v.x * v.x + v.z * v.z);
    switch (kind) {
      case 0: {
        const Vector3 target = TargetAhead(body.Position(), lookAhead + lookAheadPerSpeed * speed);
        const Vector3 to = target - body.Position();
        // Right of the nose is positive.
        const float angle = std::atan2(to.Dot(body.transform.Row(0)), to.Dot(body.transform.Row(2)));
        *value = CarSteeringAxis(*car, steeringGain * angle);
        break;
      }
      case 1: *value = speed < cruiseSpeed ? 1.0f : 0.0f; break;
      default: *value = speed > cruiseSpeed + 3.0f ? 0.5f : 0.0f; break;
    }
    return *value != 0.0f;
  }

  // The point of the line `distance` metres on from the point nearest to
  // `p` (searched near the last one once found).
  Vector3 TargetAhead(const Vector3& p, float distance) {
    const size_t n = line_.size();
    auto flatDistance = [&](size_t i) {
      const float dx = line_[i].x - p.x, dz = line_[i].z - p.z;
      return dx * dx + dz * dz;
    };
    size_t best = nearest_;
    if (!found_) {
      for (size_t i = 0; i < n; ++i)
        if (flatDistance(i) < flatDistance(best)) best = i;
      found_ = true;
    } else {
      for (size_t k = 0; k < n / 4; ++k) {
        const size_t i = (nearest_ + n - 4 + k) % n;
        if (flatDistance(i) < flatDistance(best)) best = i;
      }
    }
    nearest_ = best;
    size_t i = best;
    for (float left = distance; left > 0.0f;) {
      const size_t next = (i + 1) % n;
      const float step = (line_[next] - line_[i]).Length();
      if (step >= left) return line_[i] + (line_[next] - line_[i]) * (left / step);
      left -= step;
      i = next;
    }
    return line_[i];
  }

  const Car* car = nullptr;
  float cruiseSpeed;
  float lookAhead = 6.0f;          // metres
  float lookAheadPerSpeed = 0.5f;  // seconds
  float steeringGain = 1.5f;       // per radian, of the wheels' steering

  // The player's reset request is read at this position, and only after
  // the car stood still this long (below this speed, m/s).
  static constexpr int kResetButton = 10;
  static constexpr int32_t kPatienceMs = 3000;
  static constexpr float kStillSpeed = 0.5f;

 private:
  std::vector<Vector3> line_;
  size_t nearest_ = 0;
  bool found_ = false;
  int32_t sinceMs_ = -1;
  bool resetNow_ = false;
};

}  // namespace vv::test
