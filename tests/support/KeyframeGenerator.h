/*
 * Advances car, driver and object keyframes in place, drawing the new values from one 32-bit
 * xorshift state. Each Next method starts from what the keyframe already holds, so a caller gets a
 * running sequence by passing the same keyframe again. Every draw goes through Unit and moves the
 * shared state: the same seed with the same order of calls gives the same values, and adding or
 * reordering a draw changes those after it.
 */
#pragma once

// Keyframes for the replay tests and benchmarks from a seeded generator of
// their own: values that change a little, jump, or stay, as a race's do.

#include <cmath>
#include <cstdint>

#include "replay/CarKeyframe.h"
#include "replay/DriverKeyframe.h"
#include "replay/ObjectKeyframe.h"

namespace vv::test {

class KeyframeGenerator {
 public:
  // Seed 0 gives state 1. A state of 0 would stay 0 through the shifts and xors, and Unit would
  // then return only 0.
  explicit KeyframeGenerator(uint32_t seed) : state_(seed * 2654435761u + 1u) {}

  // Uniform in [0, 1).
  float Unit() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The top 24 bits fit a float exactly, so the largest result is 16777215/16777216 and rounding
    // can't reach 1.
    return float(state_ >> 8) * (1.0f / 16777216.0f);
  }
  float Range(float lo, float hi) { return lo + Unit() * (hi - lo); }
  // Kept, nudged or new, a third of the time each.
  float Walk(float previous, float lo, float hi, float nudge) {
    const float pick = Unit();
    if (pick < 0.33f) return previous;
    // The nudge is clamped: a throttle of 0.98 nudged by +0.04 ends at 1, not 1.02.
    if (pick < 0.67f) return std::fmin(hi, std::fmax(lo, previous + Range(-nudge, nudge)));
    return Range(lo, hi);
  }
  Vector3 Walk(const Vector3& v, const float (&lo)[3], const float (&hi)[3], float nudge) {
    // A braced list is evaluated left to right, which fixes the order of the draws for x, y and z.
    return {Walk(v.x, lo[0], hi[0], nudge), Walk(v.y, lo[1], hi[1], nudge), Walk(v.z, lo[2], hi[2], nudge)};
  }
  Quaternion Rotation() {
    Quaternion q{Range(-1, 1), Range(-1, 1), Range(-1, 1), Range(-1, 1)};
    const float length = std::sqrt(q.Dot(q));
    // A nearly zero quaternion can't be normalised, so a default one takes its place.
    return length > 0.001f ? q * (1.0f / length) : Quaternion{};
  }
  Quaternion WalkRotation(const Quaternion& q) { return Unit() < 0.3f ? q : Rotation(); }

  void NextCar(CarKeyframe& k) {
    k.time += 10;
    k.active = Unit() < 0.9f;
    k.throttle = Walk(k.throttle, 0, 1, 0.05f);
    k.brake = Walk(k.brake, 0, 1, 0.05f);
    k.handbrake = Walk(k.handbrake, 0, 1, 0.05f);
    k.steering = Walk(k.steering, -1, 1, 0.05f);
    k.rpm = Walk(k.rpm, 0, 10000, 50);
    k.orientation = WalkRotation(k.orientation);
    k.position = Walk(k.position, {-600, -75, -600}, {600, 250, 600}, 0.3f);
    k.velocity = Walk(k.velocity, {-200, -200, -200}, {200, 200, 200}, 0.5f);
    k.spin = Walk(k.spin, {-20, -20, -20}, {20, 20, 20}, 0.2f);
    for (float& f : k.suspension) f = Walk(f, 0, 1, 0.02f);
    for (float& f : k.wheelSpin) f = Walk(f, -128, 350, 2);
    k.driveSpeed = Walk(k.driveSpeed, -450, 450, 2);
    for (float& f : k.wheelRate) f = Walk(f, -10, 10, 0.3f);
    k.nitro = Walk(k.nitro, 0, 1, 0.05f);
    // Unit stays below 1, so the codes run from 0 to 7: 0.99 * 8 = 7.92 is cut to 7.
    k.gearCode = uint8_t(Unit() * 8);
    k.reversing = Unit() < 0.1f;
    k.ejected = Unit() < 0.05f;
    k.alternateLook = Unit() < 0.1f;
    k.resetting = Unit() < 0.05f;
  }

  void NextDriver(DriverKeyframe& k) {
    k.time += 10;
    for (Quaternion& q : k.orientations) q = WalkRotation(q);
    k.rootPosition = Walk(k.rootPosition, {-1000, -75, -1000}, {1000, 250, 1000}, 0.3f);
    for (Vector3& v : k.relativePositions) v = Walk(v, {-2, -2, -2}, {2, 2, 2}, 0.01f);
    k.rootVelocity = Walk(k.rootVelocity, {-200, -200, -200}, {200, 200, 200}, 0.5f);
    for (Vector3& v : k.relativeVelocities) v = Walk(v, {-200, -200, -200}, {200, 200, 200}, 0.5f);
    for (Vector3& v : k.angularVelocities) v = Walk(v, {-20, -20, -20}, {20, 20, 20}, 0.2f);
  }

  void NextObject(ObjectKeyframe& k) {
    k.time += 10;
    k.moving = Unit() < 0.8f;
    k.held = Unit() < 0.2f;
    k.orientation = WalkRotation(k.orientation);
    k.position = Walk(k.position, {-1000, -25, -1000}, {1000, 250, 1000}, 0.3f);
    k.velocity = Walk(k.velocity, {-100, -100, -100}, {100, 100, 100}, 0.5f);
    k.angularVelocity = Walk(k.angularVelocity, {-20, -20, -20}, {20, 20, 20}, 0.2f);
  }

 private:
  uint32_t state_;
};

}  // namespace vv::test
