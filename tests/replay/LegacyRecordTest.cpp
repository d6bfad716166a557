// The legacy recording records decode by their fields' formulas from
// hand-made bytes, and only an active car record sets more than the flags.

#include <gtest/gtest.h>

#include <cstring>

#include "replay/BitFieldLayout.h"
#include "replay/CarKeyframe.h"
#include "replay/CarKeyframePacked.h"
#include "replay/DriverKeyframe.h"
#include "replay/DriverKeyframePacked.h"
#include "replay/LegacyCarRecord.h"
#include "replay/LegacyDriverRecord.h"

namespace vv {
namespace {

// Builds an active record with known values, a fresh copy per call, so a test can alter its own.
// The time and rpm are stored low byte first (0x88, 0x13 is 0x1388, 5000), while the bit-packed
// fields after them have the high byte first. Later tests patch by offset: w is at bytes 13 and
// 14, and the flags are at byte 46.
LegacyCarRecord HandMadeCar() {
  LegacyCarRecord r;
  const uint8_t bytes[LegacyCarRecord::kBytes] = {
      0x04, 0x03, 0x02, 0x01,                    // time 16909060
      255, 0, 51, 0x81,                          // throttle 1, brake 0, handbrake 0.2, steering -1
      0x88, 0x13,                                // rpm 5000
      0x1F, 0xFC, 0x01,                          // direction +y
      0x00, 0x00,                                // w -1
      0x8C, 0xCC, 0xCC,                          // x 0x8CCCCC
      0x00, 0x00,                                // y -25
      0x00, 0x00, 0x00,                          // z -1000
      0xFF, 0xFC, 0x00, 0x00, 0x00,              // velocity 100, -100, -100
      0x00, 0x03, 0xFF, 0xFF, 0xFF,              // spin -20, 20, 20
      0, 255, 51, 102,                           // suspension
      0, 255,                                    // wheel spin 1, 2: -256, 256
      0xFF, 0xFF,                                // drive speed 450
      0, 255, 0, 255,                            // wheel rate -10, 10
      255,                                       // nitro
      0x08 | 0x04 | 0x20,                        // gear code 4, active, ejected
      0, 0, 0, 0};
  std::memcpy(r.bytes, bytes, sizeof bytes);
  return r;
}

// Most raw values sit at an end of their range, where the result is exact: raw 0 gives the low end
// and all ones the high end. In between, the raw value is divided by its maximum, so suspension
// byte 102 gives 102 / 255 = 0.4.
TEST(LegacyRecordTest, ACarRecordDecodesByItsFieldsFormulas) {
  CarKeyframe k;
  HandMadeCar().Decode(k);
  EXPECT_EQ(k.time, 16909060);
  EXPECT_EQ(k.gearCode, 4);
  EXPECT_EQ(k.active, 1);
  EXPECT_EQ(k.ejected, 1);
  EXPECT_EQ(k.reversing, 0);
  EXPECT_FLOAT_EQ(k.throttle, 1.0f);
  EXPECT_FLOAT_EQ(k.handbrake, 0.2f);
  EXPECT_FLOAT_EQ(k.steering, -1.0f);
  EXPECT_FLOAT_EQ(k.rpm, 5000.0f);
  // The direction bytes say +y, but its length is h = sqrt(1 - w x w), so at w = -1 nothing of the
  // direction is left and y must be 0.
  EXPECT_FLOAT_EQ(k.orientation.w, -1.0f);
  EXPECT_FLOAT_EQ(k.orientation.y, 0.0f);  // h = 0
  EXPECT_NEAR(k.position.x, 100.0f, 1e-4f);  // 0x8CCCCC / (2^24 - 1) x 2000 - 1000
  EXPECT_FLOAT_EQ(k.position.y, -25.0f);
  EXPECT_FLOAT_EQ(k.position.z, -1000.0f);
  EXPECT_FLOAT_EQ(k.velocity.x, 100.0f);
  EXPECT_FLOAT_EQ(k.velocity.y, -100.0f);
  EXPECT_FLOAT_EQ(k.velocity.z, -100.0f);
  EXPECT_FLOAT_EQ(k.spin.x, -20.0f);
  EXPECT_FLOAT_EQ(k.spin.y, 20.0f);
  EXPECT_FLOAT_EQ(k.spin.z, 20.0f);
  EXPECT_FLOAT_EQ(k.suspension[3], 0.4f);
  EXPECT_FLOAT_EQ(k.wheelSpin[0], -256.0f);
  EXPECT_FLOAT_EQ(k.wheelSpin[1], 256.0f);
  EXPECT_FLOAT_EQ(k.driveSpeed, 450.0f);
  EXPECT_FLOAT_EQ(k.wheelRate[0], -10.0f);
  EXPECT_FLOAT_EQ(k.wheelRate[3], 10.0f);
  EXPECT_FLOAT_EQ(k.nitro, 1.0f);

  // A record with w between the ends scales the direction by h.
  LegacyCarRecord half = HandMadeCar();
  // Only w changes. At about -0.000015 it makes h practically 1, so the same direction bytes now
  // give y = 1.
  half.bytes[13] = 0x7F;
  half.bytes[14] = 0xFF;  // w = 32767 / 65535 x 2 - 1, about 0
  half.Decode(k);
  EXPECT_NEAR(k.orientation.y, 1.0f, 1e-6f);
  EXPECT_NEAR(k.orientation.w, 0.0f, 2e-5f);

  // Into the packed form: wheels 3 and 4 keep their starting spin of 0.
  CarKeyframePacked packed;
  // FromLegacy writes only what the legacy record holds, and that has spin for two wheels.
  // Clearing first gives the other two a defined value to keep.
  packed.Clear();
  packed.FromLegacy(half);
  CarKeyframe unpacked;
  packed.ToKeyframe(unpacked);
  EXPECT_NEAR(unpacked.wheelSpin[0], -128.0f, 0.24f);  // clamped to the car table's range
  EXPECT_NEAR(unpacked.wheelSpin[1], 256.0f, 0.24f);
  EXPECT_NEAR(unpacked.wheelSpin[2], 0.0f, 0.24f);
  EXPECT_NEAR(unpacked.wheelSpin[3], 0.0f, 0.24f);
  EXPECT_NEAR(unpacked.position.x, 100.0f, 0.0003f);
  EXPECT_NEAR(unpacked.rpm, 5000.0f, 0.62f);
  EXPECT_EQ(unpacked.time, 16909060);
}

// Starts from a packed keyframe filled by an active record, then applies an inactive one over it.
// The time and flags must be replaced while the channels keep the earlier values.
TEST(LegacyRecordTest, ACarRecordWithoutItsActiveBitSetsOnlyTheFlags) {
  CarKeyframePacked packed;
  packed.Clear();
  packed.FromLegacy(HandMadeCar());
  CarKeyframe before;
  packed.ToKeyframe(before);

  LegacyCarRecord inactive = HandMadeCar();
  inactive.bytes[0] = 0x10;
  // The gear code lies on both sides of the active bit 0x04: code 2 is bit 0x02 here, and code 4
  // is bit 0x08 in the hand-made record.
  inactive.bytes[46] = 0x80 | 0x02;  // resetting, gear code 2, not active
  // Covers bytes 4 to 45, everything between the time and the flags, so a channel decoded by
  // mistake would differ from its earlier value.
  std::memset(inactive.bytes + 4, 0x55, 42);
  packed.FromLegacy(inactive);
  EXPECT_EQ(packed.time, 0x01020310);
  EXPECT_EQ(packed.gearCode, 2);
  EXPECT_EQ(packed.resetting, 1);
  EXPECT_EQ(packed.active, 0);
  // The first record had set this flag, so flags are overwritten, not merged.
  EXPECT_EQ(packed.ejected, 0);
  packed.active = 1;  // to see the channels' values
  CarKeyframe after;
  packed.ToKeyframe(after);
  // Exact comparison is right here: both sides unpack the same stored bits.
  EXPECT_EQ(after.position.x, before.position.x);
  EXPECT_EQ(after.rpm, before.rpm);
  EXPECT_EQ(after.throttle, before.throttle);
}

// The record is laid out as time, 11 orientations of 5 bytes, root position at 59, 10 relative
// positions of 4 bytes at 66, root velocity at 106, 10 relative velocities at 112 and 11 spins of
// 5 bytes at 152.
TEST(LegacyRecordTest, ADriverRecordDecodesByItsFieldsFormulas) {
  LegacyDriverRecord r;
  const uint8_t time[4] = {0x10, 0x27, 0, 0};  // 10000
  std::memcpy(r.bytes, time, 4);
  for (int i = 0; i < 11; ++i) {
    const uint8_t orientation[5] = {0, 0, 0, 0xFF, 0xFF};  // +z, w 1
    std::memcpy(r.bytes + 4 + 5 * i, orientation, 5);
  }
  // Within an orientation the direction takes bytes 0 to 2 and w bytes 3 and 4, so this flips the
  // sign of w for one segment and shows that the stride is right.
  r.bytes[4 + 5 * 3 + 3] = 0x00;  // segment 3: w -1...
  r.bytes[4 + 5 * 3 + 4] = 0x00;
  const uint8_t root[7] = {0xFF, 0xFF, 0xE0, 0, 0, 0, 0};  // x 2^19 - 1, y 0, z 0
  std::memcpy(r.bytes + 59, root, 7);
  const uint8_t relative[4] = {0xFF, 0xE0, 0x03, 0xFF};  // 2047, 0, 1023
  std::memcpy(r.bytes + 66, relative, 4);
  const uint8_t velocity[6] = {0xFF, 0xFF, 0, 0, 0x80, 0x00};
  std::memcpy(r.bytes + 106, velocity, 6);
  std::memcpy(r.bytes + 112 + 4 * 9, relative, 4);
  const uint8_t spin[5] = {0xFF, 0xFC, 0, 0, 0};  // 16383, 0, 0
  std::memcpy(r.bytes + 152 + 5 * 10, spin, 5);

  DriverKeyframe k;
  r.Decode(k);
  EXPECT_EQ(k.time, 10000);
  EXPECT_FLOAT_EQ(k.orientations[0].w, 1.0f);
  EXPECT_FLOAT_EQ(k.orientations[3].w, -1.0f);
  EXPECT_FLOAT_EQ(k.rootPosition.x, 500.0f);
  EXPECT_FLOAT_EQ(k.rootPosition.y, -50.0f);
  EXPECT_FLOAT_EQ(k.rootPosition.z, -500.0f);
  EXPECT_FLOAT_EQ(k.relativePositions[0].x, 2.0f);
  EXPECT_FLOAT_EQ(k.relativePositions[0].y, -2.0f);
  // Raw 1023 is just under half of 2047, so z comes out near -0.001.
  EXPECT_NEAR(k.relativePositions[0].z, 1023.0f / 2047.0f * 4.0f - 2.0f, 1e-6f);
  EXPECT_FLOAT_EQ(k.rootVelocity.x, 100.0f);
  EXPECT_FLOAT_EQ(k.rootVelocity.y, -100.0f);
  // Raw 0x8000 is 32768 / 65535 x 200 - 100, one half step above zero: sixteen bits have no exact
  // middle.
  EXPECT_NEAR(k.rootVelocity.z, 0.0015259f, 1e-6f);
  EXPECT_FLOAT_EQ(k.relativeVelocities[9].x, 10.0f);
  EXPECT_FLOAT_EQ(k.relativeVelocities[9].y, -10.0f);
  EXPECT_FLOAT_EQ(k.angularVelocities[10].x, 20.0f);
  EXPECT_FLOAT_EQ(k.angularVelocities[10].y, -20.0f);
  // These spin bytes were not written above; the expected low end needs them to be zero.
  EXPECT_FLOAT_EQ(k.angularVelocities[0].x, -20.0f);

  DriverKeyframePacked packed;
  packed.Clear();
  packed.FromLegacy(r);
  DriverKeyframe unpacked;
  packed.ToKeyframe(unpacked);
  EXPECT_EQ(unpacked.time, 10000);
  EXPECT_NEAR(unpacked.rootPosition.x, 500.0f, 0.0005f);
  EXPECT_NEAR(unpacked.relativePositions[0].z, k.relativePositions[0].z, 0.0005f);
}

// Each case sets one field in a buffer of ones. The second has a 12-bit field at bits 14 to 25, so
// 0x800 leaves bit 14 set and clears the eleven after it, across three bytes.
TEST(LegacyRecordTest, BitFieldWritesKeepEveryOtherBit) {
  struct Case {
    const BitFieldLayout* layout;
    int field;
    uint32_t value;
    uint8_t expected[8];
  };
  const Case cases[] = {
      {&BitFieldLayout::kPosition, 1, 0, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF}},
      {&BitFieldLayout::kLegacyAngularVelocity, 1, 0x800, {0xFF, 0xFE, 0x00, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF}},
      {&BitFieldLayout::kLegacyRootPosition, 2, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0x00, 0x00, 0xFF}},
      {&BitFieldLayout::kLegacyRelativeVector, 0, 0x401, {0x80, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {&BitFieldLayout::kWord, 0, 0x1234, {0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    uint8_t bytes[8];
    // Starting from ones shows that Set clears the field's old bits too; merely or-ing the value
    // in would leave them all set.
    std::memset(bytes, 0xFF, sizeof bytes);
    c.layout->Set(bytes, c.field, c.value);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], c.expected[i]) << "byte " << i << " of field " << c.field;
    EXPECT_EQ(c.layout->Get(bytes, c.field), c.value);
  }
}

}  // namespace
}  // namespace vv
