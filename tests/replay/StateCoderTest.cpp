// The codecs' tables against hand-worked values: derived classes, levels of
// the quantisers, and the bit order of a value wider than a byte.

#include <gtest/gtest.h>

#include <limits>

#include "core/BitStream.h"
#include "replay/CarKeyframeFields.h"
#include "replay/DirectionQuantiser.h"
#include "replay/ScalarChannel.h"
#include "replay/StateCoder.h"

namespace vv {
namespace {

// One row of the table test. Six zeros in classes ask for widths derived from fullWidth; in a
// mixed list a 0 stays a 0. expected, count and selectorWidth are what the built table must hold.
struct ClassCase {
  int32_t classes[6];
  int fullWidth;
  uint8_t expected[6];
  int count, selectorWidth;
};

TEST(StateCoderTest, ClassTablesDeriveAndCountAsTheStreamFormatFixedThem) {
  const ClassCase cases[] = {
      {{0, 0, 0, 0, 0, 0}, 24, {2, 6, 9, 12, 16, 20}, 6, 4},
      {{0, 0, 0, 0, 0, 0}, 1, {1, 0, 1, 0, 1, 0}, 0, 2},  // the sign component
      {{3, 4, 5, 0, 6, 7}, 10, {3, 4, 5, 0, 6, 7}, 2, 3},  // K stops one short of the first zero
      {{5, 7, 8, 9, 10, 11}, 13, {5, 7, 8, 9, 10, 11}, 6, 4},
  };
  for (const ClassCase& c : cases) {
    ClassTable table;
    StateCoder::BuildClassTable(c.classes, c.fullWidth, table);
    // The widths behind a zero are still stored, though count leaves them out: the third row keeps
    // its 6 and 7 with a count of 2.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(table.classes[i], c.expected[i]) << "W " << c.fullWidth << " class " << i;
    EXPECT_EQ(table.count, c.count) << "W " << c.fullWidth;
    EXPECT_EQ(table.selectorWidth, c.selectorWidth) << "W " << c.fullWidth;
    EXPECT_EQ(table.code, ClassTable::kAbsolute);
    EXPECT_EQ(table.fullWidth, c.fullWidth);
  }
}

// level is the value's place in the field's range, counted in 2^width - 1 steps. Steering 0 lies
// halfway, at 0.5 * 511 = 255.5, which rounds to the even 256; the pedal's 0.5 * 127 = 63.5 goes
// to 64.
struct LevelCase {
  const FieldDescriptor* field;
  float value;
  int width;
  uint32_t level;
};

TEST(StateCoderTest, LevelsRoundHalfToEvenAndClampEveryFloat) {
  namespace F = CarKeyframeFields;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const LevelCase cases[] = {
      {&F::kSteering, -1.0f, 9, 0},          {&F::kSteering, 0.0f, 9, 256},
      {&F::kSteering, 1.0f, 9, 511},         {&F::kPedal, 0.5f, 7, 64},
      {&F::kPosition[0], 0.0f, 21, 1048576}, {&F::kPosition[1], 0.0f, 19, 120989},
      {&F::kRpm, 5000.0f, 13, 4096},         {&F::kWheelSpin, 0.0f, 10, 274},
      // Out of range and not numbers: a car blown apart records these.
      {&F::kSteering, -7.0f, 9, 0},          {&F::kSteering, 7.0f, 9, 511},
      {&F::kSteering, -inf, 9, 0},           {&F::kSteering, inf, 9, 511},
      {&F::kSteering, nan, 9, 0},            {&F::kPosition[0], -nan, 21, 0},
  };
  // Each row gets a new channel, so no level depends on a value coded before it. The NaN rows
  // matter because C++ leaves the conversion of NaN to an integer undefined; here it must come out
  // as level 0.
  for (const LevelCase& c : cases) {
    ScalarChannel channel;
    StateCoder::InitFloat(*c.field, channel);
    EXPECT_EQ(channel.scratch.width, c.width);
    channel.Encode(c.value);
    EXPECT_EQ(channel.running.value, c.level) << "value " << c.value;
  }
}

TEST(StateCoderTest, ValuesWiderThanAByteGoOutLowByteFirstThenTheHighBits) {
  ScalarChannel channel;
  StateCoder::InitFloat(CarKeyframeFields::kWheelSpin, channel);  // 10 bits
  // Worked back from the level: 677 of 1023 steps over a range 478 wide that starts at -128.
  channel.Encode(-128.0f + 677.0f / 1023.0f * 478.0f);
  ASSERT_EQ(channel.running.value, 677u);  // 10 1010 0101
  BitStream stream;
  channel.Write(stream);
  ASSERT_EQ(stream.WritePosition(), 11u);
  // Flag 0 (absolute), bits 7..0 = 1010 0101, then bits 9, 8 = 10.
  EXPECT_EQ(stream.Data()[0], 0b0'1010010);
  // The shift leaves the byte's top three bits: bit 0 of the value, which did not fit in the first
  // byte, then bits 9 and 8.
  EXPECT_EQ(stream.Data()[1] >> 5, 0b1'10);
}

TEST(StateCoderTest, ChoosesTheNarrowestClassOrAnAbsoluteValue) {
  ScalarChannel channel;
  StateCoder::InitFloat(CarKeyframeFields::kRpm, channel);  // classes 5 7 8 9 10 11, W 13
  BitStream stream;
  // Gives the steps a base to differ from: 1000 rpm is 819.1 steps, so level 819. The steps then
  // reach levels 827, 727, 727 and 3276.
  channel.Encode(1000.0f);
  channel.Write(stream);
  struct Step {
    float rpm;
    uint8_t code;
    int bits;  // flag, selector and payload
  };
  // Differences in levels: +8 needs 5 bits, -100 needs 8, +0, +3000 none.
  const Step steps[] = {{1000.0f + 8 * 10000.0f / 8191.0f, 2, 1 + 4 + 5},
                        {1000.0f - 92 * 10000.0f / 8191.0f, 4, 1 + 4 + 8},
                        {1000.0f - 92 * 10000.0f / 8191.0f, 1, 1 + 4},
                        {4000.0f, 0, 1 + 13}};
  // Code 0 is an absolute value, 1 an unchanged one, and from 2 on come the classes in order, so
  // code 4 is the third class, 8 bits wide. The last step is 2549 levels up, too far for the
  // widest class of 11 bits, and goes out whole.
  for (const Step& s : steps) {
    channel.Encode(s.rpm);
    EXPECT_EQ(channel.table.code, s.code) << s.rpm;
    const uint32_t before = stream.WritePosition();
    channel.Write(stream);
    EXPECT_EQ(int(stream.WritePosition() - before), s.bits) << s.rpm;
  }
}

// a and b are the shares of x and y in |x| + |y| + |z|, so z needs no number of its own. signs has
// bit 0 set for a negative x, bit 1 for y and bit 2 for z.
struct DirectionCase {
  Vector3 direction;
  uint32_t a, b, signs;
};

TEST(StateCoderTest, DirectionsOfAnySizeKeepTheirDirection) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const DirectionCase cases[] = {
      {{1, 2, 0}, 341, 681, 0},
      {{-1e-40f, 2e-40f, 0}, 341, 681, 1},  // the scale would overflow
      {{1.5e38f, -3e38f, 0}, 341, 681, 2},  // the sum would
      {{0, 0, -5}, 0, 0, 4},
      {{0, 0, 0}, 0, 0, 0},
      {{nan, 1, 1}, 0, 0, 0},
      {{inf, 1, 1}, 0, 0, 0},
  };
  for (const DirectionCase& c : cases) {
    const DirectionQuantiser::Code code = DirectionQuantiser::Encode(c.direction, 10);
    EXPECT_EQ(code.a, c.a) << c.direction.x;
    EXPECT_EQ(code.b, c.b) << c.direction.x;
    EXPECT_EQ(code.signs, c.signs) << c.direction.x;
    const Vector3 back = DirectionQuantiser::Decode(code, 10);
    // This holds for the zero, NaN and infinite rows too: they share a and b with (0, 0, -5), so
    // they decode to a unit vector and not to a zero one.
    EXPECT_NEAR(back.Length(), 1.0f, 1e-6f);
  }
}

}  // namespace
}  // namespace vv
