#pragma once

// One recorded state of the thrown driver's rag-doll (at most 11 segments;
// segment 0 is the root), in plain floats; also the 576-byte record of the
// recording files. Entries past the rag-doll's segment count stay at the
// identity and zero.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Quaternion.h"
#include "core/Vector3.h"

namespace vv {

class Stream;

struct DriverKeyframe {
  static constexpr int kSegments = 11;
  static constexpr size_t kFileBytes = 576;

  int32_t time = 0;  // race time, ms
  Quaternion orientations[kSegments];
  Vector3 rootPosition;
  Vector3 relativePositions[kSegments - 1];  // segments 2..11, from the root
  Vector3 rootVelocity;
  Vector3 relativeVelocities[kSegments - 1];  // relative to the root's
  Vector3 angularVelocities[kSegments];

  void Copy(const DriverKeyframe& from) { *this = from; }
  void ToFileBytes(uint8_t out[kFileBytes]) const;
  // False, with the field and the value in `error` and nothing changed, for
  // a float that is no number or infinite.
  bool FromFileBytes(const uint8_t in[kFileBytes], std::string& error);
  bool WriteFile(Stream& stream) const;
  bool ReadFile(Stream& stream, std::string& error);
};

}  // namespace vv
