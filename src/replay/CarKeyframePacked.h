#pragma once

// A car keyframe as it goes into a bit stream: the time (32 bits), one
// channel per field in a fixed order, then the gear code (3 bits) and five
// flags. Its channels remember what they sent last, so one packed keyframe
// writes (or reads) one stream from its start, in order.

#include <cstdint>

#include "replay/RotationChannel.h"
#include "replay/ScalarChannel.h"
#include "replay/VectorChannel.h"

namespace vv {

class BitStream;
struct CarKeyframe;
struct LegacyCarRecord;

class CarKeyframePacked {
 public:
  CarKeyframePacked();

  // The next keyframe written or read is absolute in every field.
  void Clear();
  void Write(BitStream& stream);
  // False once the stream has failed (short, or bits no writer makes); the
  // packed keyframe is then as it was before the call.
  bool Read(BitStream& stream);
  // An inactive keyframe encodes only the time, gear and flags: its
  // channels send their last values again.
  void FromKeyframe(const CarKeyframe& keyframe);
  // Time and flags always; the float fields only when active.
  void ToKeyframe(CarKeyframe& keyframe) const;
  void FromLegacy(const LegacyCarRecord& record);

  int32_t time = 0;
  ScalarChannel throttle, brake, handbrake, steering, rpm;
  RotationChannel orientation;
  VectorChannel position, velocity, spin;
  ScalarChannel suspension[4];
  ScalarChannel wheelSpin[4];
  ScalarChannel driveSpeed;
  ScalarChannel wheelRate[4];
  ScalarChannel nitro;
  uint8_t gearCode = 0;
  uint8_t active = 0;
  uint8_t reversing = 0;
  uint8_t ejected = 0;
  uint8_t alternateLook = 0;
  uint8_t resetting = 0;

 private:
  // Every channel in stream order.
  template <class F>
  void ForEachChannel(F f);
  void EncodeFields(const CarKeyframe& keyframe, int wheelSpins);
  void CopyFlags(const CarKeyframe& keyframe);
};

}  // namespace vv
