/*
 * Tabulates a line-cube blend over -1..1 in Build; lookups then take the nearest entry, without
 * interpolation.
 */
#include "app/ResponseCurve.h"

#include <algorithm>
#include <cmath>

namespace vv {

void ResponseCurve::Build(int linearity) {
  double c = std::clamp(linearity, 0, 100) / 100.0;
  for (int i = 0; i < kSize - 1; ++i) {
    double d = (i - 511) / 511.0;
    table_[i] = int32_t(std::lround((c * d * d * d + (1 - c) * d) * 10000));
  }
  // Entry 1022 already holds 10000; At(1) lands on 1023, so it needs the same value.
  table_[kSize - 1] = table_[kSize - 2];
}

float ResponseCurve::At(float v) const {
  // 0 gives 511.5, rounded to 512: one step past the centre entry, 511.
  long index = std::lround((double(v) + 1) * 511.5);
  index = std::clamp<long>(index, 0, kSize - 1);
  return table_[index] * 0.0001f;
}

float ResponseCurve::Pedal(float v) const {
  if (!(v >= 0 && v <= 1)) return 0;
  return At(v);
}

float ResponseCurve::SteeringPart(float v, int saturation) const {
  if (!(v >= 0 && v <= 1)) return 0;
  // A saturation of 0 would divide by zero: it means the ends at once.
  double spread = std::max(saturation, 1) * 0.01;
  // At saturation 50, 0.75 gives 0.25 / 0.5 + 0.5 = 1, the end.
  double c = std::clamp((v - 0.5) / spread + 0.5, 0.0, 1.0);
  return At(float(c));
}

}  // namespace vv
