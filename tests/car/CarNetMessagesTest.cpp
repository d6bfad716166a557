// The thrown driver's and the lost tire's network messages: codes, ranges,
// byte order and what the decoders refuse from a peer.

#include "car/CarNetMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vv {
namespace {

// Runs the ejection and tire loss messages through their encoders and decoders and compares both
// the bytes and the decoded fields. Sample supplies an ejection with a unit rotation and values
// inside their ranges, used by the round trip and as the valid message that the refusal test then
// spoils. The clamping test builds its own message, with values beyond the ranges, to pin the ends
// of the codes.
EjectionMessage Sample() {
  EjectionMessage m;
  m.playerIndex = 3;
  m.clockMs = 123456;
  const float h = std::sqrt(0.5f);
  m.rotation = {h * 0.6f, 0.0f, h * -0.8f, h};
  m.start = {-1234.567f, 12.345f, 9876.5f};
  m.velocity = {12.5f, -3.25f, -40.0f};
  return m;
}

TEST(CarNetMessages, EjectionRoundTripsWithinOneCodeStep) {
  const EjectionMessage m = Sample();
  uint8_t bytes[kEjectionMessageSize];
  EncodeEjectionMessage(m, bytes);
  EXPECT_EQ(bytes[0], 107);
  EXPECT_EQ(bytes[1], 23);
  EXPECT_EQ(bytes[2], 3);
  // The clock little-endian.
  EXPECT_EQ(bytes[3] | bytes[4] << 8 | bytes[5] << 16 | bytes[6] << 24, 123456);
  EjectionMessage back;
  ASSERT_TRUE(DecodeEjectionMessage(bytes, back));
  EXPECT_EQ(back.playerIndex, 3);
  EXPECT_EQ(back.clockMs, 123456);
  // Each tolerance is one code step, the range divided by the highest code. For x and z that is
  // 20000 m over 24 bits, about 1.2 mm; for y it is 200 m over 16 bits, about 3 mm.
  EXPECT_NEAR(back.start.x, m.start.x, 20000.0f / 16777215);
  EXPECT_NEAR(back.start.y, m.start.y, 200.0f / 65535);
  EXPECT_NEAR(back.start.z, m.start.z, 20000.0f / 16777215);
  EXPECT_NEAR(back.velocity.x, m.velocity.x, 200.0f / 16383);
  EXPECT_NEAR(back.velocity.y, m.velocity.y, 200.0f / 4095);
  EXPECT_NEAR(back.velocity.z, m.velocity.z, 200.0f / 16383);
  EXPECT_NEAR(back.rotation.w, m.rotation.w, 2.0f / 65535);
  // The rotation's vector part within a direction step of the codec.
  EXPECT_NEAR(back.rotation.x, m.rotation.x, 2e-3f);
  EXPECT_NEAR(back.rotation.y, m.rotation.y, 2e-3f);
  EXPECT_NEAR(back.rotation.z, m.rotation.z, 2e-3f);
}

TEST(CarNetMessages, FieldsAreClampedIntoTheirCodesBigEndian) {
  EjectionMessage m;
  m.start = {-20000.0f, -150.0f, 1e9f};
  m.velocity = {1000.0f, NAN, -1000.0f};
  m.rotation.w = 2.0f;
  uint8_t bytes[kEjectionMessageSize];
  EncodeEjectionMessage(m, bytes);
  // Skips the two code bytes, the player index, the four clock bytes and three bytes not compared
  // here, so the slice starts at w.
  const std::vector<uint8_t> fields(bytes + 10, bytes + 25);
  // w 65535; x 0; y 0; z 16777215; vx 16383 | vy 0 | vz 0 over 40 bits.
  const uint64_t velocity = uint64_t(16383) << 26;
  // The velocity takes 14, 12 and 14 bits, so vx sits above the 26 bits of vy and vz. NAN is sent
  // as code 0 and comes back as -100.
  EXPECT_EQ(fields, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, uint8_t(velocity >> 32),
                                          uint8_t(velocity >> 24), uint8_t(velocity >> 16), uint8_t(velocity >> 8),
                                          uint8_t(velocity)}));
  EjectionMessage back;
  ASSERT_TRUE(DecodeEjectionMessage(bytes, back));
  EXPECT_EQ(back.start.y, -100.0f);  // sent as code 0
  EXPECT_EQ(back.start.x, -10000.0f);
  EXPECT_EQ(back.start.z, 10000.0f);
  EXPECT_EQ(back.velocity.x, 100.0f);
  EXPECT_EQ(back.velocity.y, -100.0f);
  EXPECT_EQ(back.velocity.z, -100.0f);
  EXPECT_EQ(back.rotation.w, 1.0f);
}

TEST(CarNetMessages, DecodersRefuseWhatIsNotTheirMessage) {
  // One byte longer than a message, so that the overlong span below still lies within the array.
  uint8_t ejection[kEjectionMessageSize + 1];
  EncodeEjectionMessage(Sample(), ejection);
  EjectionMessage out;
  out.clockMs = -7;
  EXPECT_FALSE(DecodeEjectionMessage(std::span(ejection, kEjectionMessageSize - 1), out));
  EXPECT_FALSE(DecodeEjectionMessage(std::span(ejection, kEjectionMessageSize + 1), out));
  EXPECT_FALSE(DecodeEjectionMessage({}, out));
  ejection[1] = 24;
  EXPECT_FALSE(DecodeEjectionMessage(std::span(ejection, kEjectionMessageSize), out));
  EXPECT_EQ(out.clockMs, -7);  // untouched

  uint8_t tire[kTireLossMessageSize];
  EncodeTireLossMessage({4, 3}, tire);
  EXPECT_EQ(std::vector<uint8_t>(tire, tire + 4), (std::vector<uint8_t>{109, 2, 4, 3}));
  TireLossMessage t;
  ASSERT_TRUE(DecodeTireLossMessage(tire, t));
  EXPECT_EQ(t.playerIndex, 4);
  EXPECT_EQ(t.wheel, 3);
  // In turn: two wheels above 3, one byte too few, one too many, a wrong first byte, a wrong
  // second byte, and nothing.
  const std::vector<std::vector<uint8_t>> refused = {
      {109, 2, 4, 4}, {109, 2, 4, 255}, {109, 2, 4}, {109, 2, 4, 1, 0}, {108, 2, 4, 1}, {109, 1, 4, 1}, {}};
  for (const auto& bytes : refused) EXPECT_FALSE(DecodeTireLossMessage(bytes, t)) << bytes.size();
}

}  // namespace
}  // namespace vv
