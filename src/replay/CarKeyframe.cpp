#include "replay/CarKeyframe.h"

#include "core/Stream.h"
#include "replay/KeyframeBytes.h"

namespace vv {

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
  CarKeyframe k;
  k.time = r.I32();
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
