#pragma once

// What only animates the view of a car from its motion: the acceleration
// felt at the driver's seat, smoothed into the sway of the in-car camera,
// the steering wheel's turn with a small wobble at speed, and the wipers.

#include <cstdint>

#include "core/Matrix4.h"
#include "core/Vector3.h"

namespace vv {

class AnimationClip;
class MeshNode;

struct SeatMotion {
  // The seat point's velocity from the body's turn after
  // UpdateSeatVelocity; its acceleration after UpdateSeatAcceleration.
  Vector3 seatMotion;
  Vector3 smoothedAcceleration;  // world axes, m/s²
  float wheelWobble = 0.0f;      // smoothed random steering offset
  float steeringWheelTurn = 0.0f;  // the steering with the wobble, -1..1
  Vector3 cameraSway;            // body axes, at most unit length
  float wiperPhase = 0.0f;       // seconds, 0..2
};

// One wiper: its skinned node, its clip (held through the clip cache) and
// its place on the body; the skin has room for four bones.
struct CarWiper {
  static constexpr int kMaxBones = 4;

  CarWiper() = default;
  ~CarWiper();
  CarWiper(const CarWiper&) = delete;
  CarWiper& operator=(const CarWiper&) = delete;

  MeshNode* node = nullptr;
  AnimationClip* clip = nullptr;
  Vector3 offset;  // body coordinates
  Matrix4 bones[kMaxBones];
};

// base^dt through the float's bit pattern: 1.0's pattern plus dt times the
// distance of base's pattern from it, rounded (a piecewise-linear power
// that smooths by frame time).
float FastPower(float base, float dt);

// The wiper's clip time: 0 up to 1 over the first second, back over the
// second.
inline float WiperParameter(float phase) { return phase >= 1.0f ? 2.0f - phase : phase; }

}  // namespace vv
