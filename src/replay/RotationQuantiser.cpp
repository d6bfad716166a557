/*
 * Turns a quaternion into integer levels and back, storing the vector part only as a direction and
 * rebuilding its length from w, which presumes a unit quaternion.
 */
#include "replay/RotationQuantiser.h"

#include <cmath>

#include "replay/DirectionQuantiser.h"

namespace vv {

void RotationQuantiser::Quantise(const Quaternion& q) {
  Vector3 d{q.x, q.y, q.z};
  DirectionQuantiser::Code code;
  if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f) {
    const float length = d.Length();
    // The length of tiny components can underflow to 0, and dividing by it would yield infinities.
    if (length > 0.0f) d = d * (1.0f / length);
    code = DirectionQuantiser::Encode(d, components[0].width);
  }
  components[0].value = code.a;
  components[1].value = code.b;
  components[2].value = code.signs;
  components[3].Quantise(q.w);
}

Quaternion RotationQuantiser::Dequantise() const {
  const DirectionQuantiser::Code code{components[0].value, components[1].value, components[2].value};
  const Vector3 d = DirectionQuantiser::Decode(code, components[0].width);
  const float w = components[3].Dequantise();
  const float h2 = 1.0f - w * w;
  // If rounding takes w * w past 1, the root would be NaN.
  const float h = h2 > 0.0f ? std::sqrt(h2) : 0.0f;
  return {h * d.x, h * d.y, h * d.z, w};
}

}  // namespace vv
