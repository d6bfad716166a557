#pragma once

// One recorded state of a car, in plain floats: what playback drives the
// car with, and the fixed record of the recording files (138 bytes there,
// without the contact time).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Quaternion.h"
#include "core/Vector3.h"

namespace vv {

class Stream;

struct CarKeyframe {
  static constexpr size_t kFileBytes = 138;

  int32_t time = 0;         // race time, ms
  int32_t contactTime = 0;  // the car's last contact; not transmitted, not in files
  float throttle = 0.0f;
  float brake = 0.0f;       // an ejection keyframe: the ejection's random value
  float handbrake = 0.0f;
  float steering = 0.0f;
  float rpm = 0.0f;
  // The body's state, or the thrown driver's in an ejection keyframe.
  Quaternion orientation;
  Vector3 position;
  Vector3 velocity;
  Vector3 spin;
  float suspension[4] = {};  // (rest - wheel position) / travel
  float wheelSpin[4] = {};
  float driveSpeed = 0.0f;
  float wheelRate[4] = {};
  float nitro = 0.0f;        // 0 while the tank holds 0.01 or less
  uint8_t gearCode = 0;      // gear index + 1 (0 reverse)
  uint8_t active = 0;        // 0: only the time and the flags count
  uint8_t reversing = 0;
  uint8_t ejected = 0;
  uint8_t alternateLook = 0;
  uint8_t resetting = 0;

  void Copy(const CarKeyframe& from) { *this = from; }
  // The state a fraction f (0 to 1) of the way from a to b: the orientation
  // by spherical interpolation, the position as a constant acceleration
  // that meets both ends' positions and velocities, the rest linear; the
  // gear and the flags are a's.
  static CarKeyframe Interpolate(const CarKeyframe& a, const CarKeyframe& b, float f);
  // The file form, field by field, little-endian.
  void ToFileBytes(uint8_t out[kFileBytes]) const;
  // False, with the field and the value in `error` and nothing changed, for
  // a float that is no number or infinite.
  bool FromFileBytes(const uint8_t in[kFileBytes], std::string& error);
  bool WriteFile(Stream& stream) const;
  // False for a short read too; nothing changed then.
  bool ReadFile(Stream& stream, std::string& error);
};

}  // namespace vv
