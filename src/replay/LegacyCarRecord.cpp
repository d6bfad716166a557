/*
 * Unpacks one fixed-size car record into a car keyframe, scaling each stored integer linearly to
 * its field's range. The flags are taken first, because they decide whether the rest is decoded at
 * all.
 */
#include "replay/LegacyCarRecord.h"

#include <cmath>

#include "core/DirectionCodec.h"
#include "core/LittleEndian.h"
#include "replay/BitFieldLayout.h"
#include "replay/CarKeyframe.h"
#include "replay/LegacyScale.h"

namespace vv {

namespace {

float Unit(uint8_t v) { return float(v) / 255.0f; }

// Both ends of the range are exact, but zero is not: over -100..100 the 14-bit value 8191 gives
// about -0.006.
Vector3 Vector(const uint8_t* p, float range) {
  const BitFieldLayout& f = BitFieldLayout::kLegacyAngularVelocity;
  return {LegacyScale(f.Get(p, 0), 14, -range, range), LegacyScale(f.Get(p, 1), 12, -range, range),
          LegacyScale(f.Get(p, 2), 14, -range, range)};
}

}  // namespace

void LegacyCarRecord::Decode(CarKeyframe& out) const {
  const uint8_t* b = bytes;
  out.time = int32_t(LoadLE32(b));
  const uint8_t flags = b[46];
  // The low three bits are the gear code and the others single flags: 0x0B gives gear code 3 and
  // active.
  out.gearCode = flags & 7;
  out.active = (flags >> 3) & 1;
  out.reversing = (flags >> 4) & 1;
  out.ejected = (flags >> 5) & 1;
  out.alternateLook = (flags >> 6) & 1;
  out.resetting = (flags >> 7) & 1;
  if (!out.active) return;

  out.throttle = Unit(b[4]);
  out.brake = Unit(b[5]);
  out.handbrake = Unit(b[6]);
  out.steering = float(int8_t(b[7])) / 127.0f;
  out.rpm = float(LoadLE16(b + 8));
  const Vector3 d = DirectionCodec::Decode(b + 10);
  const float w = LegacyScale(BitFieldLayout::kWord.Get(b + 13, 0), 16, -1.0f, 1.0f);
  // The vector part gets the length that makes a unit quaternion with w, given a unit direction: w
  // = 0.6 gives h = 0.8. The fmax keeps rounding from handing sqrt a negative number.
  const float h = std::sqrt(std::fmax(0.0f, 1.0f - w * w));
  out.orientation = {h * d.x, h * d.y, h * d.z, w};
  const BitFieldLayout& p = BitFieldLayout::kPosition;
  out.position = {LegacyScale(p.Get(b + 15, 0), 24, -1000.0f, 1000.0f), LegacyScale(p.Get(b + 15, 1), 16, -25.0f, 250.0f),
                  LegacyScale(p.Get(b + 15, 2), 24, -1000.0f, 1000.0f)};
  out.velocity = Vector(b + 23, 100.0f);
  out.spin = Vector(b + 28, 20.0f);
  for (int i = 0; i < 4; ++i) out.suspension[i] = Unit(b[33 + i]);
  for (int i = 0; i < 2; ++i) out.wheelSpin[i] = LegacyScale(b[37 + i], 8, -256.0f, 256.0f);
  out.driveSpeed = LegacyScale(BitFieldLayout::kWord.Get(b + 39, 0), 16, -450.0f, 450.0f);
  for (int i = 0; i < 4; ++i) out.wheelRate[i] = LegacyScale(b[41 + i], 8, -10.0f, 10.0f);
  out.nitro = Unit(b[45]);
}

}  // namespace vv
