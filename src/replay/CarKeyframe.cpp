/*
 * Converts a car keyframe to and from its fixed file record and computes states between two
 * keyframes. WriteFile and ReadFile move the whole record through a stream and leave the fields to
 * ToFileBytes and FromFileBytes, which must visit them in the same order. Interpolation works on
 * the plain floats and uses the velocities at both ends to shape the path between the positions.
 */
#include "replay/CarKeyframe.h"

#include <cmath>

#include "core/Stream.h"
#include "replay/KeyframeBytes.h"

namespace vv {

// The order is the file format. The sizes add up to kFileBytes: 4 for the time, 128 for 32 floats
// and 6 single bytes.
void CarKeyframe::ToFileBytes(uint8_t out[kFileBytes]) const {
  KeyframeBytes::Writer w{out};
  w.I32(time);
  w.F32(throttle);
  w.F32(brake);
  w.F32(handbrake);
  w.F32(steering);
  w.F32(rpm);
  w.Quat(orientation);
  w.Vec(position);
  w.Vec(velocity);
  w.Vec(spin);
  for (float f : suspension) w.F32(f);
  for (float f : wheelSpin) w.F32(f);
  w.F32(driveSpeed);
  for (float f : wheelRate) w.F32(f);
  w.F32(nitro);
  w.U8(gearCode);
  w.U8(active);
  w.U8(reversing);
  w.U8(ejected);
  w.U8(alternateLook);
  w.U8(resetting);
}

bool CarKeyframe::FromFileBytes(const uint8_t in[kFileBytes], std::string& error) {
  KeyframeBytes::Reader r{in, in, {}};
  // Everything is read into a local keyframe and assigned only once no field has reported an
  // error, so a bad record leaves this one untouched.
  CarKeyframe k;
  k.time = r.I32();
  // The record has no contact time; carrying it over keeps the assignment below from resetting it
  // to 0.
  k.contactTime = contactTime;
  k.throttle = r.F32("throttle");
  k.brake = r.F32("brake");
  k.handbrake = r.F32("handbrake");
  k.steering = r.F32("steering");
  k.rpm = r.F32("rpm");
  k.orientation = r.Quat("orientation");
  k.position = r.Vec("position");
  k.velocity = r.Vec("velocity");
  k.spin = r.Vec("spin");
  for (float& f : k.suspension) f = r.F32("suspension");
  for (float& f : k.wheelSpin) f = r.F32("wheel spin");
  k.driveSpeed = r.F32("drive speed");
  for (float& f : k.wheelRate) f = r.F32("wheel rate");
  k.nitro = r.F32("nitro");
  k.gearCode = r.U8();
  k.active = r.U8();
  k.reversing = r.U8();
  k.ejected = r.U8();
  k.alternateLook = r.U8();
  k.resetting = r.U8();
  if (!r.error.empty()) {
    error = "car keyframe: " + r.error;
    return false;
  }
  *this = k;
  return true;
}

namespace {

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// One axis of the position s seconds after a, with T seconds between the
// keyframes. Where the speed change fits a constant acceleration E that
// starts late (at d) and still meets b, it does; otherwise the acceleration
// is spread uniformly from the start.
float Position(float aPos, float bPos, float aVel, float bVel, float T, float s) {
  // E is the mean acceleration, G the distance that coasting at aVel falls short of bPos.
  // Accelerating from d on covers 0.5 * E * (T - d)^2, which set equal to G gives d. With T = 1,
  // aVel = 0, bVel = 4 and G = 0.5, E is 4 and d is 0.5.
  const float E = (bVel - aVel) / T;
  const float G = (bPos - aPos) - T * aVel;
  float p = aPos + s * aVel;
  // Equal signs of G and E keep the root real and E away from zero.
  if (G * 2.0f * E > 0.0f) {
    const float d = T - std::sqrt(2.0f * G / E);
    if (d > 0.0f) {
      if (s > d) p += 0.5f * E * (s - d) * (s - d);
      return p;
    }
  }
  // At s = T the added term is exactly G, so this path ends at bPos too.
  return p + G * s * s / (T * T);
}

}  // namespace

CarKeyframe CarKeyframe::Interpolate(const CarKeyframe& a, const CarKeyframe& b, float f) {
  // Starting from a copy of a gives the result its contact time, gear and flags.
  CarKeyframe k = a;
  const int64_t span = int64_t(b.time) - a.time;
  // Equal times would make T zero, and Position divides by it.
  if (span == 0) return k;
  f = std::fmin(std::fmax(f, 0.0f), 1.0f);
  k.time = int32_t(a.time + std::llround(double(span) * double(f)));
  k.throttle = Lerp(a.throttle, b.throttle, f);
  k.brake = Lerp(a.brake, b.brake, f);
  k.handbrake = Lerp(a.handbrake, b.handbrake, f);
  k.steering = Lerp(a.steering, b.steering, f);
  k.rpm = Lerp(a.rpm, b.rpm, f);
  for (int i = 0; i < 4; ++i) {
    k.suspension[i] = Lerp(a.suspension[i], b.suspension[i], f);
    k.wheelSpin[i] = Lerp(a.wheelSpin[i], b.wheelSpin[i], f);
    k.wheelRate[i] = Lerp(a.wheelRate[i], b.wheelRate[i], f);
  }
  k.driveSpeed = Lerp(a.driveSpeed, b.driveSpeed, f);
  k.nitro = Lerp(a.nitro, b.nitro, f);
  Quaternion::Slerp(k.orientation, a.orientation, b.orientation, f);
  k.velocity = a.velocity + (b.velocity - a.velocity) * f;
  k.spin = a.spin + (b.spin - a.spin) * f;
  // Milliseconds to seconds: keyframes 100 ms apart with f = 0.25 give T = 0.1 and s = 0.025.
  const float T = float(span) * 0.001f, s = f * T;
  k.position = {Position(a.position.x, b.position.x, a.velocity.x, b.velocity.x, T, s),
                Position(a.position.y, b.position.y, a.velocity.y, b.velocity.y, T, s),
                Position(a.position.z, b.position.z, a.velocity.z, b.velocity.z, T, s)};
  return k;
}

bool CarKeyframe::WriteFile(Stream& stream) const {
  uint8_t bytes[kFileBytes];
  ToFileBytes(bytes);
  return stream.Write(bytes, kFileBytes) == kFileBytes;
}

bool CarKeyframe::ReadFile(Stream& stream, std::string& error) {
  uint8_t bytes[kFileBytes];
  if (stream.Read(bytes, kFileBytes) != kFileBytes) {
    error = "car keyframe: the file ends inside it";
    return false;
  }
  return FromFileBytes(bytes, error);
}

}  // namespace vv
