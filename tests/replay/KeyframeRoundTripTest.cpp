// Keyframes of every kind through the bit stream and back: within half a
// quantum of each field, rotations within the direction's precision, and a
// packed keyframe just read writes the same bits again.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KeyframeGenerator.h"
#include "core/BitStream.h"
#include "replay/CarKeyframePacked.h"
#include "replay/DriverKeyframePacked.h"
#include "replay/ObjectKeyframePacked.h"

namespace vv {
namespace {

// Sends generated keyframes through the packed forms and compares what comes out with what went
// in. A writer and a reader are cleared alike, the writer puts a whole run into one bit stream,
// and the reader then takes it in the same order. The Expect helpers take their ranges from the
// reader's channels as they stand after a Read, so they must be called before the next one. The
// last test skips the unpacked form and demands identical bits.
constexpr int kKeyframes = 2000;

// What one level of a channel is worth, against the hand-worked table.
float Quantum(const Quantiser& q) { return (q.max - q.min) / float(q.Levels()); }

// Half a quantum, and the float rounding of dequantising at the range's
// ends.
float Tolerance(const Quantiser& q) {
  // The second term is a few float steps at the larger end of the range. It matters for fine
  // channels: one level of w is 1.192e-7, half of that 6e-8, while a bound of 1 adds 4.8e-7.
  return Quantum(q) * 0.5f + 4.0f * 1.2e-7f * std::fmax(std::fabs(q.min), std::fabs(q.max));
}

void ExpectScalar(const ScalarChannel& c, float sent, float got, const char* what, int k) {
  // A value outside the channel's range is expected back as the nearest end of it, so the sent
  // value is clamped before comparing.
  const float clamped = std::fmin(c.running.max, std::fmax(c.running.min, sent));
  EXPECT_LE(std::fabs(got - clamped), Tolerance(c.running)) << what << " keyframe " << k;
}

void ExpectVector(const VectorChannel& c, const Vector3& sent, const Vector3& got, const char* what, int k) {
  const float s[3] = {sent.x, sent.y, sent.z}, g[3] = {got.x, got.y, got.z};
  for (int i = 0; i < 3; ++i) {
    const Quantiser& q = c.running[i];
    const float clamped = std::fmin(q.max, std::fmax(q.min, s[i]));
    EXPECT_LE(std::fabs(g[i] - clamped), Tolerance(q)) << what << " axis " << i << " keyframe " << k;
  }
}

// The decoded vector part is the direction's unit vector (its two 10-bit
// components leave an error below 0.0025 of a unit) scaled by h.
void ExpectRotation(const RotationChannel& c, const Quaternion& sent, const Quaternion& got, int k) {
  EXPECT_LE(std::fabs(got.w - sent.w), Tolerance(c.running[3])) << "w keyframe " << k;
  // For a unit quaternion this is the length of the vector part. The fmax matters when rounding
  // puts w just beyond 1, where the root of a negative number would be NaN and fail the
  // comparison.
  const float h = std::sqrt(std::fmax(0.0f, 1.0f - sent.w * sent.w));
  const float hGot = std::sqrt(std::fmax(0.0f, 1.0f - got.w * got.w));
  const Vector3 error{got.x - sent.x, got.y - sent.y, got.z - sent.z};
  // The bound adds the direction's error, scaled by h, to the error in length that a rounded w
  // causes. With w 0.6, h is 0.8 and the direction may be off by 0.002. Components are compared
  // directly, so a rotation returned with its sign flipped fails.
  EXPECT_LE(error.Length(), 0.0025f * h + std::fabs(h - hGot) + 1e-6f) << "rotation keyframe " << k;
}

// `q` points into the packed keyframe of the test, which has to outlive the table.
struct QuantumCase {
  const Quantiser* q;
  float quantum;
  const char* what;
};

TEST(KeyframeRoundTripTest, QuantaOfTheCarFieldsAreTheTablesSteps) {
  CarKeyframePacked p;
  const QuantumCase cases[] = {
      {&p.throttle.running, 0.007874f, "pedal"},     {&p.steering.running, 0.003914f, "steering"},
      {&p.rpm.running, 1.220852f, "rpm"},            {&p.position.running[0], 0.000572f, "position x"},
      {&p.position.running[1], 0.000620f, "position y"}, {&p.position.running[2], 0.000572f, "position z"},
      {&p.velocity.running[0], 0.006104f, "velocity"}, {&p.spin.running[1], 0.009768f, "spin"},
      {&p.suspension[0].running, 0.003922f, "suspension"}, {&p.wheelSpin[0].running, 0.467253f, "wheel spin"},
      {&p.driveSpeed.running, 0.006867f, "drive speed"}, {&p.wheelRate[0].running, 0.078431f, "wheel rate"},
      {&p.nitro.running, 0.007874f, "nitro"},        {&p.orientation.running[3], 1.192e-7f, "w"},
  };
  // The tolerance is a thousandth of the step, tight enough to tell neighbouring level counts
  // apart for the coarse fields: 1/127 is 0.007874, but 1/128 is 0.007813.
  for (const QuantumCase& c : cases) EXPECT_NEAR(Quantum(*c.q), c.quantum, c.quantum * 1e-3f) << c.what;
}

TEST(KeyframeRoundTripTest, CarKeyframesComeBackWithinHalfAQuantum) {
  test::KeyframeGenerator generator(1);
  CarKeyframePacked writer, reader;
  writer.Clear();
  reader.Clear();
  BitStream stream;
  std::vector<CarKeyframe> sent;
  CarKeyframe k;
  for (int i = 0; i < kKeyframes; ++i) {
    generator.NextCar(k);
    sent.push_back(k);
    writer.FromKeyframe(k);
    writer.Write(stream);
  }
  CarKeyframe last;
  for (int i = 0; i < kKeyframes; ++i) {
    ASSERT_TRUE(reader.Read(stream)) << i;
    // Starts from the last active keyframe that was read, so ToKeyframe works on a target that
    // already holds values, unlike the driver and object loops with their fresh ones.
    CarKeyframe got = last;
    reader.ToKeyframe(got);
    const CarKeyframe& s = sent[size_t(i)];
    ASSERT_EQ(got.time, s.time);
    // Three bits of the gear code survive: a 9 would come back as 1.
    ASSERT_EQ(got.gearCode, s.gearCode & 7);
    ASSERT_EQ(got.active, s.active);
    ASSERT_EQ(got.ejected, s.ejected);
    // For an inactive car the time, gear code and two flags are all that is compared. Skipping the
    // rest also leaves `last` at the keyframe before.
    if (!s.active) continue;
    ExpectScalar(reader.throttle, s.throttle, got.throttle, "throttle", i);
    ExpectScalar(reader.brake, s.brake, got.brake, "brake", i);
    ExpectScalar(reader.handbrake, s.handbrake, got.handbrake, "handbrake", i);
    ExpectScalar(reader.steering, s.steering, got.steering, "steering", i);
    ExpectScalar(reader.rpm, s.rpm, got.rpm, "rpm", i);
    ExpectRotation(reader.orientation, s.orientation, got.orientation, i);
    ExpectVector(reader.position, s.position, got.position, "position", i);
    ExpectVector(reader.velocity, s.velocity, got.velocity, "velocity", i);
    ExpectVector(reader.spin, s.spin, got.spin, "spin", i);
    for (int w = 0; w < 4; ++w) {
      ExpectScalar(reader.suspension[w], s.suspension[w], got.suspension[w], "suspension", i);
      ExpectScalar(reader.wheelSpin[w], s.wheelSpin[w], got.wheelSpin[w], "wheel spin", i);
      ExpectScalar(reader.wheelRate[w], s.wheelRate[w], got.wheelRate[w], "wheel rate", i);
    }
    ExpectScalar(reader.driveSpeed, s.driveSpeed, got.driveSpeed, "drive speed", i);
    ExpectScalar(reader.nitro, s.nitro, got.nitro, "nitro", i);
    // Stops at the first bad keyframe, as a reader out of step with the stream would fail on
    // everything after it.
    if (HasFailure()) break;
    last = got;
  }
  // Catches a reader that takes too few or too many bits in the last keyframe, which no later Read
  // would reveal.
  EXPECT_EQ(stream.ReadPosition(), stream.WritePosition());
}

TEST(KeyframeRoundTripTest, DriverAndObjectKeyframesComeBackWithinHalfAQuantum) {
  test::KeyframeGenerator generator(2);
  DriverKeyframePacked writer, reader;
  writer.Clear();
  reader.Clear();
  BitStream stream;
  std::vector<DriverKeyframe> sent;
  DriverKeyframe k;
  for (int i = 0; i < kKeyframes; ++i) {
    generator.NextDriver(k);
    sent.push_back(k);
    writer.FromKeyframe(k);
    writer.Write(stream);
  }
  for (int i = 0; i < kKeyframes && !HasFailure(); ++i) {
    ASSERT_TRUE(reader.Read(stream)) << i;
    DriverKeyframe got;
    reader.ToKeyframe(got);
    const DriverKeyframe& s = sent[size_t(i)];
    ASSERT_EQ(got.time, s.time);
    for (int j = 0; j < DriverKeyframe::kSegments; ++j) {
      ExpectRotation(reader.orientations[j], s.orientations[j], got.orientations[j], i);
      ExpectVector(reader.angularVelocities[j], s.angularVelocities[j], got.angularVelocities[j], "spin", i);
    }
    // The root is stored by itself, so these arrays are one shorter than the segments: entry j
    // belongs to segment j + 1.
    for (int j = 0; j < DriverKeyframe::kSegments - 1; ++j) {
      ExpectVector(reader.relativePositions[j], s.relativePositions[j], got.relativePositions[j], "relative", i);
      ExpectVector(reader.relativeVelocities[j], s.relativeVelocities[j], got.relativeVelocities[j], "rel. vel.", i);
    }
    ExpectVector(reader.rootPosition, s.rootPosition, got.rootPosition, "root", i);
    ExpectVector(reader.rootVelocity, s.rootVelocity, got.rootVelocity, "root velocity", i);
  }

  ObjectKeyframePacked objectWriter, objectReader;
  objectWriter.Clear();
  objectReader.Clear();
  BitStream objects;
  std::vector<ObjectKeyframe> objectsSent;
  ObjectKeyframe o;
  for (int i = 0; i < kKeyframes; ++i) {
    generator.NextObject(o);
    objectsSent.push_back(o);
    objectWriter.FromKeyframe(o);
    objectWriter.Write(objects);
  }
  for (int i = 0; i < kKeyframes && !HasFailure(); ++i) {
    ASSERT_TRUE(objectReader.Read(objects)) << i;
    ObjectKeyframe got;
    objectReader.ToKeyframe(got);
    const ObjectKeyframe& s = objectsSent[size_t(i)];
    ASSERT_EQ(got.moving, s.moving);
    ASSERT_EQ(got.held, s.held);
    // An object at rest is checked by its two flags alone.
    if (!s.moving) continue;
    ExpectRotation(objectReader.orientation, s.orientation, got.orientation, i);
    ExpectVector(objectReader.position, s.position, got.position, "position", i);
    ExpectVector(objectReader.velocity, s.velocity, got.velocity, "velocity", i);
    ExpectVector(objectReader.angularVelocity, s.angularVelocity, got.angularVelocity, "spin", i);
  }
}

// Reads every keyframe of `bits` with one packed keyframe and writes it at
// once into a second stream.
template <class Packed>
void ExpectCopyThroughKeepsTheBits(const BitStream& bits, int count) {
  BitStream in(bits.Data(), bits.UsedBytes()), out;
  Packed copier;
  copier.Clear();
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(copier.Read(in)) << i;
    // Writing straight after Read, with no ToKeyframe or FromKeyframe between, means nothing is
    // quantised a second time. Write therefore depends on the state Read leaves in the same
    // object.
    copier.Write(out);
  }
  // The position counts bits, which the byte comparison below cannot do when the last byte is
  // partly filled. A failed ASSERT leaves this helper only; the calling test goes on to the next
  // kind.
  ASSERT_EQ(out.WritePosition(), bits.WritePosition());
  EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.UsedBytes()),
            std::vector<uint8_t>(bits.Data(), bits.Data() + bits.UsedBytes()));
}

TEST(KeyframeRoundTripTest, APackedKeyframeJustReadWritesTheSameBits) {
  constexpr int kCount = 300;
  test::KeyframeGenerator generator(3);
  CarKeyframePacked car;
  DriverKeyframePacked driver;
  ObjectKeyframePacked object;
  car.Clear();
  driver.Clear();
  object.Clear();
  BitStream cars, drivers, objects;
  CarKeyframe c;
  DriverKeyframe d;
  ObjectKeyframe o;
  for (int i = 0; i < kCount; ++i) {
    generator.NextCar(c);
    generator.NextDriver(d);
    generator.NextObject(o);
    // Only the writer is cleared here. The copier gets no such call at keyframe 100 and has to
    // follow the restart from the stream alone.
    if (i == 100) car.Clear();  // a stream that starts over half-way
    car.FromKeyframe(c);
    car.Write(cars);
    driver.FromKeyframe(d);
    driver.Write(drivers);
    object.FromKeyframe(o);
    object.Write(objects);
  }
  ExpectCopyThroughKeepsTheBits<CarKeyframePacked>(cars, kCount);
  ExpectCopyThroughKeepsTheBits<DriverKeyframePacked>(drivers, kCount);
  ExpectCopyThroughKeepsTheBits<ObjectKeyframePacked>(objects, kCount);
}

}  // namespace
}  // namespace vv
