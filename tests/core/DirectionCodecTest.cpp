#include "core/DirectionCodec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/MersenneTwister.h"

namespace vv {
namespace {

// One code step of the 2046-unit octahedral form, as an angle.
constexpr float kStep = 2.0f / 2046.0f;

TEST(DirectionCodec, RoundTripsWithinOneCodeStep) {
  MersenneTwister mt;
  mt.Seed(7);
  std::vector<Vector3> cases = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1},
                                {1, 1, 1}, {-1, 1, -1}, {0.2f, 0.9f, 0.1f},  // b past 1024: the folded form
                                {0.001f, -0.999f, 0.0f}, {3, 4, 0}, {1e-6f, 1e-6f, -1e-6f}};
  for (int i = 0; i < 500; ++i) cases.push_back({mt.NextSigned(), mt.NextSigned(), mt.NextSigned()});
  for (const Vector3& v : cases) {
    SCOPED_TRACE(::testing::Message() << v.x << " " << v.y << " " << v.z);
    const Vector3 unit = v.Normalized();
    uint8_t bytes[3];
    DirectionCodec::Encode(v, bytes);
    const Vector3 back = DirectionCodec::Decode(bytes);
    EXPECT_NEAR(back.Length(), 1.0f, 1e-5f);
    EXPECT_LT((back - unit).Length(), kStep);
  }
}

TEST(DirectionCodec, ByteLayoutAndDegenerateInputs) {
  uint8_t bytes[3];
  // Signs in the top bits of byte 0; (x, y) = (2046, 0) for the x axis.
  DirectionCodec::Encode({-1, 0, 0}, bytes);
  EXPECT_EQ(bytes[0], 0x80 | (2046 >> 6));
  EXPECT_EQ(bytes[1], (2046 & 63) << 2);
  EXPECT_EQ(bytes[2], 0);
  // Negative zero is not negative; a zero or NaN vector goes out as +z.
  for (const Vector3& v : {Vector3{-0.0f, 0, 0}, Vector3{0, 0, 0}, Vector3{NAN, 1, 0}}) {
    DirectionCodec::Encode(v, bytes);
    const Vector3 d = DirectionCodec::Decode(bytes);
    EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
    if (!std::isnan(v.x)) {
      EXPECT_EQ(d, (Vector3{0, 0, 1}));
    }
  }
  // Any three bytes decode to a unit vector.
  for (int b0 : {0, 31, 0x1F, 0xFF})
    for (int b1 : {0, 3, 0xFF})
      for (int b2 : {0, 0xFF}) {
        const uint8_t in[3] = {uint8_t(b0), uint8_t(b1), uint8_t(b2)};
        EXPECT_NEAR(DirectionCodec::Decode(in).Length(), 1.0f, 1e-5f);
      }
}

}  // namespace
}  // namespace vv
