#pragma once

// The response of a game controller's analog inputs: a table of 1,024
// values (units of 1/10000) blending a straight line with a cubic, so that
// a low sensitivity gives a flatter centre; and the pedal and steering
// values read through it.

#include <array>
#include <cstdint>

namespace vv {

class ResponseCurve {
 public:
  static constexpr int kSize = 1024;

  ResponseCurve() { Build(100); }

  // Linearity L (0-100) is the share of the cubic: 0 is a straight line
  // and 100 the cube of the position.
  void Build(int linearity);
  int32_t operator[](int i) const { return table_[i]; }

  // The curve at a value 0..1 (the upper half of the table), 0..1.
  float At(float v) const;
  // A pedal's binding value: outside 0..1 gives 0 (also NaN).
  float Pedal(float v) const;
  // One side of the steering: the value spread about its middle by the
  // saturation (percent; a smaller saturation reaches the ends sooner),
  // limited to 0..1, through the curve. Outside 0..1 gives 0.
  float SteeringPart(float v, int saturation) const;

 private:
  std::array<int32_t, kSize> table_{};
};

}  // namespace vv
