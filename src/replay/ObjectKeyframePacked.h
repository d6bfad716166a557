#pragma once

// A dynamic object's keyframe as it goes into a bit stream: the moving and
// held flags, and only for a moving object its orientation, position,
// velocity and angular velocity. The time is kept but not written: a frame
// carries one time for all its objects.

#include <cstdint>

#include "replay/RotationChannel.h"
#include "replay/VectorChannel.h"

namespace vv {

class BitStream;
struct ObjectKeyframe;

class ObjectKeyframePacked {
 public:
  ObjectKeyframePacked();

  void Clear();
  void Write(BitStream& stream);
  // False once the stream has failed; the packed keyframe is then as it
  // was before the call.
  bool Read(BitStream& stream);
  // The flags always; the state channels only for a moving object.
  void FromKeyframe(const ObjectKeyframe& keyframe);
  // The flags always; the state only for a moving object.
  void ToKeyframe(ObjectKeyframe& keyframe) const;

  int32_t time = 0;
  uint8_t moving = 0;
  uint8_t held = 0;
  RotationChannel orientation;
  VectorChannel position, velocity, angularVelocity;
};

}  // namespace vv
