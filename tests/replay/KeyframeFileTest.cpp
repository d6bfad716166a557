// The keyframes' file forms: 138 and 576 bytes, field by field and
// little-endian, read back whole, and refused (changing nothing) when
// short or holding a float that is no number.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "TempDir.h"
#include "core/DiskFile.h"
#include "core/File.h"
#include "core/MemoryStream.h"
#include "replay/CarKeyframe.h"
#include "replay/DriverKeyframe.h"

namespace vv {
namespace {

// Pins the layout of the keyframe files by comparing raw bytes at fixed offsets, so that a field
// moved or resized in both the writer and the reader still fails. Floats are compared by their bit
// patterns, through Bits for the expected value and At for the stored one, which makes the checks
// exact. Each layout test then reads the bytes back and turns the result into bytes again. The
// last test feeds in damaged input and checks both the error text and that the target keeps its
// old values.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The 4 bytes at an offset, little-endian.
uint32_t At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  // Goes from the highest byte down, so 44 33 22 11 in the file gives 0x11223344 on any machine.
  // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed.
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[offset + size_t(i)]);
  return v;
}

// The values set differ from field to field within the floats, so that two swapped fields show.
// Fields not named here keep their defaults.
CarKeyframe SomeCar() {
  CarKeyframe k;
  k.time = 0x11223344;
  k.contactTime = 777;
  k.throttle = 0.5f;
  k.steering = -0.25f;
  k.rpm = 3000.0f;
  k.orientation = {0.0f, 0.6f, 0.0f, 0.8f};
  k.position = {1.0f, 2.0f, 3.0f};
  k.spin = {-1.0f, -2.0f, -3.0f};
  k.suspension[0] = 0.125f;
  k.wheelSpin[3] = 42.0f;
  k.driveSpeed = 41.0f;
  k.wheelRate[2] = -4.5f;
  k.nitro = 0.75f;
  k.gearCode = 3;
  k.active = 1;
  k.alternateLook = 1;
  k.resetting = 1;
  return k;
}

TEST(KeyframeFileTest, ACarKeyframeIs138BytesInRecordOrderWithoutTheContactTime) {
  test::TempDir dir;
  const std::string path = dir / "car.bin";
  {
    // The block ends the file object's life before the bytes are read back from disk.
    DiskFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kOpenWrite));
    ASSERT_TRUE(SomeCar().WriteFile(file));
  }
  const std::string bytes = test::ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 138u);
  // The offsets follow from the sizes before them: the four suspension floats start at 76, so the
  // wheel spins start at 92 and the last of them is at 92 + 12 = 104.
  const struct {
    size_t offset;
    uint32_t value;
  } fields[] = {{0, 0x11223344},        {4, Bits(0.5f)},        {16, Bits(-0.25f)},   {20, Bits(3000.0f)},
                {28, Bits(0.6f)},       {36, Bits(0.8f)},       {40, Bits(1.0f)},     {48, Bits(3.0f)},
                {64, Bits(-1.0f)},      {76, Bits(0.125f)},     {104, Bits(42.0f)},   {108, Bits(41.0f)},
                {120, Bits(-4.5f)},     {128, Bits(0.75f)}};
  for (const auto& f : fields) EXPECT_EQ(At(bytes, f.offset), f.value) << "offset " << f.offset;
  const uint8_t flags[6] = {3, 1, 0, 0, 1, 1};  // gear code, active, reversing, ejected, look, resetting
  for (int i = 0; i < 6; ++i) EXPECT_EQ(uint8_t(bytes[132 + size_t(i)]), flags[i]) << "flag " << i;

  MemoryStream stream(bytes.data(), bytes.size());
  CarKeyframe back;
  back.contactTime = 5;
  std::string error;
  ASSERT_TRUE(back.ReadFile(stream, error)) << error;
  CarKeyframe expected = SomeCar();
  expected.contactTime = 5;  // not in the file: the target's stays
  // Comparing file bytes instead of the structs keeps padding out of it. It also leaves out the
  // contact time, which is therefore checked by itself.
  uint8_t a[138], b[138];
  back.ToFileBytes(a);
  expected.ToFileBytes(b);
  EXPECT_EQ(std::memcmp(a, b, 138), 0);
  EXPECT_EQ(back.contactTime, 5);
}

TEST(KeyframeFileTest, ADriverKeyframeIs576BytesInRecordOrder) {
  DriverKeyframe k;
  k.time = 1234;
  k.orientations[10] = {0.0f, 0.0f, 1.0f, 0.0f};
  k.rootPosition = {7.0f, 8.0f, 9.0f};
  k.relativePositions[0].x = 0.5f;
  k.relativePositions[9].z = -0.5f;
  k.rootVelocity.y = 11.0f;
  k.relativeVelocities[0].x = 12.0f;
  k.angularVelocities[0].x = 13.0f;
  k.angularVelocities[10].z = 14.0f;
  uint8_t out[DriverKeyframe::kFileBytes];
  k.ToFileBytes(out);
  const std::string bytes(reinterpret_cast<const char*>(out), sizeof out);
  ASSERT_EQ(bytes.size(), 576u);
  // Eleven rotations of 16 bytes follow the time, so the root position is at 4 + 176 = 180. Ten
  // relative positions from 192 put the root velocity at 312, and ten relative velocities from 324
  // put the angular velocities at 444. Byte 16 is the w of a rotation this test never sets.
  const struct {
    size_t offset;
    uint32_t value;
  } fields[] = {{0, 1234},           {4 + 12, Bits(1.0f)},  {4 + 160 + 8, Bits(1.0f)}, {180, Bits(7.0f)},
                {188, Bits(9.0f)},   {192, Bits(0.5f)},     {308, Bits(-0.5f)},        {316, Bits(11.0f)},
                {324, Bits(12.0f)},  {444, Bits(13.0f)},    {572, Bits(14.0f)}};
  for (const auto& f : fields) EXPECT_EQ(At(bytes, f.offset), f.value) << "offset " << f.offset;

  MemoryStream stream(bytes.data(), bytes.size());
  DriverKeyframe back;
  std::string error;
  ASSERT_TRUE(back.ReadFile(stream, error)) << error;
  uint8_t again[DriverKeyframe::kFileBytes];
  back.ToFileBytes(again);
  EXPECT_EQ(std::memcmp(again, out, sizeof out), 0);
}

TEST(KeyframeFileTest, AShortFileOrAFloatThatIsNoNumberChangesNothing) {
  uint8_t car[CarKeyframe::kFileBytes];
  SomeCar().ToFileBytes(car);
  CarKeyframe target;
  target.rpm = 99.0f;
  std::string error;
  MemoryStream shortStream(car, 100);
  EXPECT_FALSE(target.ReadFile(shortStream, error));
  EXPECT_NE(error.find("ends"), std::string::npos) << error;

  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(car + 44, &nan, 4);  // position x
  error.clear();
  EXPECT_FALSE(target.FromFileBytes(car, error));
  EXPECT_NE(error.find("position at byte 44"), std::string::npos) << error;
  // The rpm lies at byte 20, ahead of the bad float, so a reader that stored fields as it went
  // would already have replaced it with 3000.
  EXPECT_EQ(target.rpm, 99.0f);

  uint8_t driver[DriverKeyframe::kFileBytes] = {};
  const float inf = std::numeric_limits<float>::infinity();
  // The rest of the buffer is zeros, which are valid floats. Byte 500 is 56 into the angular
  // velocities: segment 4, z.
  std::memcpy(driver + 500, &inf, 4);
  DriverKeyframe d;
  d.time = 5;
  error.clear();
  EXPECT_FALSE(d.FromFileBytes(driver, error));
  EXPECT_NE(error.find("angular velocity at byte 500 is inf"), std::string::npos) << error;
  EXPECT_EQ(d.time, 5);
}

}  // namespace
}  // namespace vv
