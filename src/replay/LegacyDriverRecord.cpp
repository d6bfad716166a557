/*
 * Unpacks one fixed-size rag-doll record into a driver keyframe. The fields are found by fixed
 * byte offsets, and each bit field is scaled to its range through the shared helpers, so the
 * layouts' widths and the ranges given here must match the record.
 */
#include "replay/LegacyDriverRecord.h"

#include <cmath>

#include "core/DirectionCodec.h"
#include "core/LittleEndian.h"
#include "replay/BitFieldLayout.h"
#include "replay/DriverKeyframe.h"
#include "replay/LegacyScale.h"

namespace vv {

namespace {

Vector3 Fields(const BitFieldLayout& f, const uint8_t* p, const float (&lo)[3], const float (&hi)[3]) {
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = LegacyScale(f.Get(p, i), f.widths[i], lo[i], hi[i]);
  return {v[0], v[1], v[2]};
}

Vector3 Symmetric(const BitFieldLayout& f, const uint8_t* p, float range) {
  return Fields(f, p, {-range, -range, -range}, {range, range, range});
}

}  // namespace

void LegacyDriverRecord::Decode(DriverKeyframe& out) const {
  const uint8_t* b = bytes;
  out.time = int32_t(LoadLE32(b));
  const uint8_t* p = b + 4;
  // Each orientation takes five bytes, so the eleven end at byte 59, where the root position
  // starts.
  for (Quaternion& q : out.orientations) {
    const Vector3 d = DirectionCodec::Decode(p);
    const float w = LegacyScale(BitFieldLayout::kWord.Get(p + 3, 0), 16, -1.0f, 1.0f);
    // Length of the vector part for a unit quaternion; the fmax guards sqrt against a value
    // rounded below zero.
    const float h = std::sqrt(std::fmax(0.0f, 1.0f - w * w));
    q = {h * d.x, h * d.y, h * d.z, w};
    p += 5;
  }
  out.rootPosition = Fields(BitFieldLayout::kLegacyRootPosition, b + 59, {-500.0f, -50.0f, -500.0f},
                            {500.0f, 250.0f, 500.0f});
  for (int i = 0; i < 10; ++i)
    out.relativePositions[i] = Symmetric(BitFieldLayout::kLegacyRelativeVector, b + 66 + 4 * i, 2.0f);
  out.rootVelocity = Symmetric(BitFieldLayout::kLegacyRootVelocity, b + 106, 100.0f);
  for (int i = 0; i < 10; ++i)
    out.relativeVelocities[i] = Symmetric(BitFieldLayout::kLegacyRelativeVector, b + 112 + 4 * i, 10.0f);
  // Eleven vectors of 40 bits fill bytes 152 to 206, the end of the record.
  for (int i = 0; i < 11; ++i)
    out.angularVelocities[i] = Symmetric(BitFieldLayout::kLegacyAngularVelocity, b + 152 + 5 * i, 20.0f);
}

}  // namespace vv
