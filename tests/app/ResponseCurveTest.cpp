#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ResponseCurve.h"

namespace vv {
namespace {

TEST(ResponseCurve, LinearityBlendsLineAndCube) {
  ResponseCurve curve;
  curve.Build(0);  // sensitivity 100: the position itself
  for (int i : {0, 100, 511, 767, 1022}) EXPECT_EQ(curve[i], std::lround((i - 511) / 511.0 * 10000)) << i;
  curve.Build(100);  // sensitivity 0: the cube
  for (int i : {0, 100, 511, 767, 1022}) {
    double d = (i - 511) / 511.0;
    EXPECT_EQ(curve[i], std::lround(d * d * d * 10000)) << i;
  }
  curve.Build(20);  // sensitivity 80, a pad's default
  EXPECT_EQ(curve[767], std::lround((0.2 * std::pow(256 / 511.0, 3) + 0.8 * 256 / 511.0) * 10000));
  EXPECT_EQ(curve[1023], curve[1022]);
  EXPECT_EQ(curve[1022], 10000);
  EXPECT_EQ(curve[0], -10000);
}

TEST(ResponseCurve, PedalReadsTheUpperHalfAndIgnoresValuesOutside) {
  ResponseCurve curve;
  curve.Build(0);
  EXPECT_NEAR(curve.Pedal(0), 0.002f, 1e-6);  // index 512, one step above the middle
  EXPECT_FLOAT_EQ(curve.Pedal(1), 1.0f);
  EXPECT_NEAR(curve.Pedal(0.5f), curve[767] * 0.0001f, 1e-6);  // round(1.5 x 511.5) = 767
  for (float v : {-0.01f, 1.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    EXPECT_EQ(curve.Pedal(v), 0.0f) << v;
}

TEST(ResponseCurve, SaturationReachesFullSteeringBeforeFullDeflection) {
  ResponseCurve curve;
  curve.Build(0);
  EXPECT_FLOAT_EQ(curve.SteeringPart(0.95f, 90), 1.0f);
  EXPECT_LT(curve.SteeringPart(0.95f, 100), 1.0f);
  // Spread about the middle: 0.75 at 90 % lies at (0.25 / 0.9) + 0.5.
  EXPECT_NEAR(curve.SteeringPart(0.75f, 90), curve.At(float(0.25 / 0.9 + 0.5)), 1e-6);
  // ... and the low end is pressed to the centre.
  EXPECT_NEAR(curve.SteeringPart(0.02f, 90), curve.At(0), 1e-6);
  EXPECT_EQ(curve.SteeringPart(-0.5f, 90), 0.0f);
  EXPECT_EQ(curve.SteeringPart(std::numeric_limits<float>::quiet_NaN(), 90), 0.0f);
  // Saturation 0 is the ends at once, not a division by zero.
  EXPECT_FLOAT_EQ(curve.SteeringPart(0.6f, 0), 1.0f);
}

}  // namespace
}  // namespace vv
