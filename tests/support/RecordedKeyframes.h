#pragma once

// The keyframes a recorder's stream holds, read from its start with a
// cleared coder as playback reads them.

#include <vector>

#include "core/BitStream.h"
#include "replay/CarKeyframePacked.h"
#include "replay/DriverKeyframePacked.h"

namespace vv::test {

template <class Packed, class Keyframe>
std::vector<Keyframe> RecordedKeyframes(const BitStream& recording) {
  BitStream s(recording.Data(), recording.UsedBytes());
  Packed packed;
  std::vector<Keyframe> out;
  while (s.ReadPosition() < recording.WritePosition() && packed.Read(s)) {
    out.emplace_back();
    packed.ToKeyframe(out.back());
  }
  return out;
}

inline std::vector<CarKeyframe> CarKeyframesOf(const BitStream& recording) {
  return RecordedKeyframes<CarKeyframePacked, CarKeyframe>(recording);
}

inline std::vector<DriverKeyframe> DriverKeyframesOf(const BitStream& recording) {
  return RecordedKeyframes<DriverKeyframePacked, DriverKeyframe>(recording);
}

// Whether two recordings hold the same bits up to their write positions.
inline bool SameBits(const BitStream& a, const BitStream& b) {
  if (a.WritePosition() != b.WritePosition()) return false;
  BitStream x(a.Data(), a.UsedBytes()), y(b.Data(), b.UsedBytes());
  for (uint32_t left = a.WritePosition(); left > 0;) {
    const uint32_t n = left < 32 ? left : 32;
    if (x.ReadUnsigned(n) != y.ReadUnsigned(n)) return false;
    left -= n;
  }
  return true;
}

}  // namespace vv::test
