// Car keyframes in the bit stream: sizes of absolute and repeated
// keyframes, inactive keyframes, readers that fail or fall out of step.

#include <gtest/gtest.h>

#include <vector>

#include "KeyframeGenerator.h"
#include "core/BitStream.h"
#include "replay/CarKeyframe.h"
#include "replay/CarKeyframePacked.h"

namespace vv {
namespace {

CarKeyframe Moving() {
  CarKeyframe k;
  k.time = 12340;
  k.active = 1;
  k.throttle = 0.75f;
  k.brake = 0.1f;
  k.steering = -0.3f;
  k.rpm = 4321.0f;
  k.orientation = {0.1f, 0.7f, -0.1f, 0.7f};
  k.position = {12.5f, 3.25f, -40.0f};
  k.velocity = {20.0f, -0.5f, 31.0f};
  k.spin = {0.1f, 1.5f, -0.2f};
  for (int i = 0; i < 4; ++i) {
    k.suspension[i] = 0.2f * float(i);
    k.wheelSpin[i] = 60.0f + float(i);
    k.wheelRate[i] = float(i) - 2.0f;
  }
  k.driveSpeed = 61.5f;
  k.nitro = 0.5f;
  k.gearCode = 4;
  return k;
}

// The bit at a position of the written stream.
int BitAt(const BitStream& s, uint32_t bit) { return (s.Data()[bit / 8] >> (7 - bit % 8)) & 1; }

TEST(CarKeyframePackedTest, AFirstKeyframeIsAbsoluteAndARepeatCostsTheUnchangedCodes) {
  CarKeyframePacked packed;
  packed.Clear();
  packed.FromKeyframe(Moving());
  BitStream stream;
  packed.Write(stream);
  // 32 time bits, 23 flag bits, 363 value bits, 3 gear bits and 5 flags.
  EXPECT_EQ(stream.WritePosition(), 426u);
  EXPECT_EQ(BitAt(stream, 32), 0) << "the throttle's flag bit";
  EXPECT_EQ(BitAt(stream, 32 + 1 + 7), 0) << "the brake's flag bit";

  packed.FromKeyframe(Moving());
  packed.Write(stream);
  // 19 scalars of 5 bits (flag 1, code 1 in 4 bits), 3 vectors of 13, a
  // rotation of 15 (its sign component's selector has 2 bits), 40 others.
  EXPECT_EQ(stream.WritePosition() - 426u, 189u);

  BitStream scalar;
  packed.throttle.Encode(0.75f);
  packed.throttle.Write(scalar);
  EXPECT_EQ(scalar.WritePosition(), 5u) << "an unchanged scalar";
}

TEST(CarKeyframePackedTest, AnInactiveKeyframeLeavesTheTargetsFloatsAndRepeatsTheLastValues) {
  CarKeyframePacked writer, reader;
  writer.Clear();
  reader.Clear();
  BitStream stream;
  CarKeyframe first = Moving(), second = Moving();
  second.position.x += 0.25f;  // a difference of a few classes
  second.rpm += 30.0f;
  CarKeyframe inactive;
  inactive.time = 99;
  inactive.gearCode = 2;
  inactive.resetting = 1;
  for (const CarKeyframe* k : {&first, &second, &inactive, &second}) {
    writer.FromKeyframe(*k);
    writer.Write(stream);
  }
  CarKeyframe decoded[4];
  for (CarKeyframe& k : decoded) {
    k.rpm = -1.0f;  // a value no decode gives
    ASSERT_TRUE(reader.Read(stream));
    reader.ToKeyframe(k);
  }
  EXPECT_EQ(decoded[2].time, 99);
  EXPECT_EQ(decoded[2].gearCode, 2);
  EXPECT_EQ(decoded[2].resetting, 1);
  EXPECT_EQ(decoded[2].active, 0);
  EXPECT_EQ(decoded[2].rpm, -1.0f) << "the inactive keyframe touched the floats";
  // The inactive keyframe sent the running values again, not the last
  // difference a second time: the reader is still in step.
  EXPECT_EQ(decoded[3].position.x, decoded[1].position.x);
  EXPECT_EQ(decoded[3].rpm, decoded[1].rpm);
  EXPECT_NEAR(decoded[3].position.x, second.position.x, 0.0003f);
}

TEST(CarKeyframePackedTest, AReaderThatSkippedAKeyframeIsWrongUntilTheNextAbsoluteOne) {
  test::KeyframeGenerator generator(7);
  CarKeyframePacked writer, reader, inStep;
  writer.Clear();
  reader.Clear();
  inStep.Clear();
  BitStream stream;
  std::vector<uint32_t> starts;
  CarKeyframe k;
  k.active = 1;
  for (int i = 0; i < 6; ++i) {
    generator.NextCar(k);
    k.active = 1;
    k.position = {100.0f + float(i), 5.0f, 5.0f};  // a difference every keyframe
    if (i == 4) writer.Clear();       // the stream starts over
    starts.push_back(stream.WritePosition());
    writer.FromKeyframe(k);
    writer.Write(stream);
  }
  BitStream all(stream.Data(), stream.UsedBytes()), some(stream.Data(), stream.UsedBytes());
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(inStep.Read(all));
    CarKeyframe expected, got;
    inStep.ToKeyframe(expected);
    if (i == 1) continue;  // the reader misses this one
    ASSERT_TRUE(some.SetReadPosition(starts[size_t(i)]));
    ASSERT_TRUE(reader.Read(some));
    reader.ToKeyframe(got);
    if (i == 0 || i >= 4) {
      EXPECT_EQ(got.position.x, expected.position.x) << "keyframe " << i;
    } else {
      EXPECT_NE(got.position.x, expected.position.x) << "keyframe " << i;
    }
  }
}

TEST(CarKeyframePackedTest, AReadThatFailsLeavesThePackedKeyframeAsItWas) {
  CarKeyframePacked writer;
  writer.Clear();
  BitStream stream;
  writer.FromKeyframe(Moving());
  writer.Write(stream);
  CarKeyframe next = Moving();
  next.position.z = 10.0f;
  writer.FromKeyframe(next);
  writer.Write(stream);
  const uint32_t firstBits = 426;

  // Cut inside the second keyframe.
  BitStream cut(stream.Data(), (stream.WritePosition() - 9) / 8);
  CarKeyframePacked reader;
  reader.Clear();
  ASSERT_TRUE(reader.Read(cut));
  CarKeyframe before, after;
  reader.ToKeyframe(before);
  EXPECT_FALSE(reader.Read(cut));
  EXPECT_TRUE(cut.Failed());
  reader.ToKeyframe(after);
  EXPECT_EQ(after.position.z, before.position.z);
  EXPECT_EQ(after.time, before.time);
  // A later read of the failed stream fails too.
  EXPECT_FALSE(reader.Read(cut));

  // A selector that names no usable class: the throttle's flag 1, code 15.
  BitStream bad;
  bad.WriteInt(5, 32);
  bad.WriteInt(1, 1);
  bad.WriteInt(15, 4);
  for (int i = 0; i < 64; ++i) bad.WriteInt(0, 8);
  CarKeyframePacked fresh;
  fresh.Clear();
  BitStream first(stream.Data(), (firstBits + 7) / 8);
  ASSERT_TRUE(fresh.Read(first));
  fresh.ToKeyframe(before);
  EXPECT_FALSE(fresh.Read(bad));
  EXPECT_TRUE(bad.Failed());
  fresh.ToKeyframe(after);
  EXPECT_EQ(after.throttle, before.throttle);
  EXPECT_EQ(after.time, before.time);
}

}  // namespace
}  // namespace vv
