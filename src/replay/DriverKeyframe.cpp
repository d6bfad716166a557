/*
 * Turns a rag-doll keyframe into its fixed 576-byte record and back, in memory or through a
 * stream. Both directions walk the fields in the same order, so a change to one needs the same
 * change in the other. The stream methods only add the transfer and its length check.
 */
#include "replay/DriverKeyframe.h"

#include "core/Stream.h"
#include "replay/KeyframeBytes.h"

namespace vv {

void DriverKeyframe::ToFileBytes(uint8_t out[kFileBytes]) const {
  // The sizes add up to 4 + 11*16 + 12 + 10*12 + 12 + 10*12 + 11*12 = 576.
  KeyframeBytes::Writer w{out};
  w.I32(time);
  for (const Quaternion& q : orientations) w.Quat(q);
  w.Vec(rootPosition);
  for (const Vector3& v : relativePositions) w.Vec(v);
  w.Vec(rootVelocity);
  for (const Vector3& v : relativeVelocities) w.Vec(v);
  for (const Vector3& v : angularVelocities) w.Vec(v);
}

bool DriverKeyframe::FromFileBytes(const uint8_t in[kFileBytes], std::string& error) {
  KeyframeBytes::Reader r{in, in, {}};
  // Filled in place of this keyframe, which a bad float must leave unchanged.
  DriverKeyframe k;
  k.time = r.I32();
  for (Quaternion& q : k.orientations) q = r.Quat("segment orientation");
  k.rootPosition = r.Vec("root position");
  for (Vector3& v : k.relativePositions) v = r.Vec("relative position");
  k.rootVelocity = r.Vec("root velocity");
  for (Vector3& v : k.relativeVelocities) v = r.Vec("relative velocity");
  for (Vector3& v : k.angularVelocities) v = r.Vec("angular velocity");
  // Checked once, after every field has been read.
  if (!r.error.empty()) {
    error = "driver keyframe: " + r.error;
    return false;
  }
  *this = k;
  return true;
}

bool DriverKeyframe::WriteFile(Stream& stream) const {
  uint8_t bytes[kFileBytes];
  ToFileBytes(bytes);
  return stream.Write(bytes, kFileBytes) == kFileBytes;
}

bool DriverKeyframe::ReadFile(Stream& stream, std::string& error) {
  uint8_t bytes[kFileBytes];
  if (stream.Read(bytes, kFileBytes) != kFileBytes) {
    error = "driver keyframe: the file ends inside it";
    return false;
  }
  return FromFileBytes(bytes, error);
}

}  // namespace vv
