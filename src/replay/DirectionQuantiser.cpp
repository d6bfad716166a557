#include "replay/DirectionQuantiser.h"

#include <cmath>

#include "replay/Quantiser.h"

namespace vv::DirectionQuantiser {

Code Encode(const Vector3& d, int bits) {
  const int32_t m = int32_t((1u << bits) - 1u);
  Code code;
  if (d.x < 0.0f) code.signs |= 1u;
  if (d.y < 0.0f) code.signs |= 2u;
  if (d.z < 0.0f) code.signs |= 4u;
  float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  const float largest = std::fmax(ax, std::fmax(ay, az));
  if (!(largest > 0.0f) || !std::isfinite(largest) || std::isnan(ax + ay + az)) return code;
  float sum = ax + ay + az;
  float s = float(m - 1) / sum;
  if (!std::isfinite(sum) || !std::isfinite(s)) {
    // Components so large that their sum overflows, or so small that the
    // scale does: only the direction counts, so bring the largest to 1.
    ax /= largest;
    ay /= largest;
    az /= largest;
    sum = ax + ay + az;
    s = float(m - 1) / sum;
  }
  int32_t a = RoundHalfEven(std::fmin(s * ax, float(m - 1))), b = RoundHalfEven(std::fmin(s * ay, float(m - 1)));
  // Rounding both up can reach M, where the decoder folds: take the excess
  // off the larger. An exact encoder never gets here.
  if (a + b >= m) (a > b ? a : b) -= a + b - (m - 1);
  code.a = uint32_t(a);
  code.b = uint32_t(b);
  return code;
}

Vector3 Decode(const Code& code, int bits) {
  const int32_t m = int32_t((1u << bits) - 1u);
  int32_t a = int32_t(code.a), b = int32_t(code.b);
  if (a + b >= m) {
    a = m - a;
    b = m - b;
  }
  Vector3 v{float(a), float(b), float(m - 1 - a - b)};
  const float length = v.Length();
  v = length > 0.0f ? v * (1.0f / length) : Vector3{0.0f, 0.0f, 1.0f};
  if (code.signs & 1u) v.x = -v.x;
  if (code.signs & 2u) v.y = -v.y;
  if (code.signs & 4u) v.z = -v.z;
  return v;
}

}  // namespace vv::DirectionQuantiser
