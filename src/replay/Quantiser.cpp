#include "replay/Quantiser.h"

#include <bit>
#include <cmath>

namespace vv {

int BitLength(uint32_t n) { return int(std::bit_width(n)); }

int32_t RoundHalfEven(float x) { return int32_t(std::nearbyint(x)); }

int FieldWidth(float min, float max, float step) {
  const float steps = (max - min) / step;
  return BitLength(uint32_t(RoundHalfEven(steps)));
}

void Quantiser::Quantise(float v) {
  const float n = float(Levels());
  const float t = (v - min) / (max - min) * n;
  // Compared before converting: no float outside the level range (nor NaN)
  // reaches the conversion.
  if (!(t > 0.0f)) {
    value = 0;
  } else if (t >= n) {
    value = Levels();
  } else {
    value = uint32_t(std::nearbyint(t));
  }
}

float Quantiser::Dequantise() const { return min + float(value) / float(Levels()) * (max - min); }

}  // namespace vv
