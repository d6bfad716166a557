#include "core/DirectionCodec.h"

#include <cmath>

namespace vv::DirectionCodec {
namespace {

constexpr int kSum = 2046;  // |x| + |y| + |z| in codes

}  // namespace

void Encode(const Vector3& d, uint8_t out[3]) {
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  const float sum = ax + ay + az;
  int a = 0, b = 0;
  // A zero or non-finite vector has no direction: it goes out as +z.
  if (sum > 0.0f && std::isfinite(sum)) {
    const float s = float(kSum) / sum;
    a = int(std::lround(s * ax));
    b = int(std::lround(s * ay));
    // Rounding both up can pass the sum the decoder folds at; take the
    // excess off the larger so that the decoder reads it unfolded.
    if (a + b > kSum) (a > b ? a : b) -= a + b - kSum;
  }
  if (b >= 1024) {
    a = 2047 - a;
    b = 2047 - b;
  }
  uint8_t signs = 0;
  if (d.x < 0.0f) signs |= 0x80;
  if (d.y < 0.0f) signs |= 0x40;
  if (d.z < 0.0f) signs |= 0x20;
  out[0] = uint8_t(signs | (a >> 6));
  out[1] = uint8_t(((a & 63) << 2) | (b >> 8));
  out[2] = uint8_t(b & 255);
}

Vector3 Decode(const uint8_t in[3]) {
  int a = ((in[0] & 31) << 6) | (in[1] >> 2);
  int b = ((in[1] & 3) << 8) | in[2];
  if (a + b > kSum) {
    a = 2047 - a;
    b = 2047 - b;
  }
  // Bytes no encoder writes can still leave a negative third component or
  // (a, b) past the sum; the result stays a unit vector.
  Vector3 v{float(a), float(b), float(kSum - a - b)};
  const float length = v.Length();
  v = length > 0.0f ? v * (1.0f / length) : Vector3{0.0f, 0.0f, 1.0f};
  if (in[0] & 0x80) v.x = -v.x;
  if (in[0] & 0x40) v.y = -v.y;
  if (in[0] & 0x20) v.z = -v.z;
  return v;
}

}  // namespace vv::DirectionCodec
