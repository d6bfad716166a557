#pragma once

// A rag-doll keyframe as it goes into a bit stream: the time (32 bits), then
// the eleven segment orientations and the thirty-three vectors in the order of
// the unpacked record. Every segment, always.

#include <cstdint>

#include "replay/DriverKeyframe.h"
#include "replay/RotationChannel.h"
#include "replay/VectorChannel.h"

namespace vv {

class BitStream;
struct LegacyDriverRecord;

class DriverKeyframePacked {
 public:
  static constexpr int kSegments = DriverKeyframe::kSegments;

  DriverKeyframePacked();

  void Clear();
  void Write(BitStream& stream);
  // False once the stream has failed; the packed keyframe is then as it
  // was before the call.
  bool Read(BitStream& stream);
  void FromKeyframe(const DriverKeyframe& keyframe);
  void ToKeyframe(DriverKeyframe& keyframe) const;
  void FromLegacy(const LegacyDriverRecord& record);

  int32_t time = 0;
  RotationChannel orientations[kSegments];
  VectorChannel rootPosition;
  VectorChannel relativePositions[kSegments - 1];
  VectorChannel rootVelocity;
  VectorChannel relativeVelocities[kSegments - 1];
  VectorChannel angularVelocities[kSegments];

 private:
  template <class F>
  void ForEachChannel(F f);
};

}  // namespace vv
