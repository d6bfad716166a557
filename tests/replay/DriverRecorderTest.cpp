// The driver recorder on the thrown rag-doll of a demo car posed by hand.

#include <gtest/gtest.h>

#include <algorithm>

#include "RecorderTestSupport.h"

namespace vv {
namespace {

using test::DriverKeyframesOf;
using test::TimesOf;

class DriverRecorderTest : public test::PosedCarTest {
 protected:
  Ragdoll& driver() { return car().driver; }
  // The root flies at v m/s; the other segments keep their places.
  void Fly(int32_t t, float v) {
    for (int i = 0; i < driver().SegmentCount(); ++i) {
      RigidBody& s = driver().Segment(i);
      s.SetPosition({v * float(t) * 0.001f, 3.0f + 0.1f * float(i), 0.0f});
      s.linearVelocity = {v, 0.0f, 0.0f};
    }
  }
  void RecordFlight(DriverRecorder& recorder, int32_t from, int32_t to, float v) {
    for (int32_t t = from; t <= to; t += 10) {
      Fly(t, v);
      recorder.Record(t, driver());
    }
  }
};

TEST_F(DriverRecorderTest, AFlyingDriverGetsAKeyframeEvery150MsOrAtOnceOnAJumpOver4Ms) {
  DriverRecorder recorder;
  recorder.Start(1);
  // Seated: nothing.
  RecordFlight(recorder, 0, 100, 5.0f);
  EXPECT_EQ(recorder.count, 0);
  driver().SetInWorld(true);
  RecordFlight(recorder, 110, 400, 5.0f);
  RecordFlight(recorder, 410, 410, 9.0f);   // 4 m/s: no jump
  RecordFlight(recorder, 420, 600, 13.5f);  // 4.5 m/s: a jump
  EXPECT_EQ(TimesOf(DriverKeyframesOf(recorder.stream)), (std::vector<int32_t>{110, 260, 410, 420, 570}));
  // Back in the car and out again: the new flight starts with a keyframe.
  driver().SetInWorld(false);
  RecordFlight(recorder, 610, 640, 13.5f);
  driver().SetInWorld(true);
  RecordFlight(recorder, 650, 650, 13.5f);
  EXPECT_EQ(DriverKeyframesOf(recorder.stream).back().time, 650);
}

TEST_F(DriverRecorderTest, RecordingStopsSilentlyWithin2048BytesOfTheBuffer) {
  DriverRecorder recorder;
  recorder.Start(1);
  driver().SetInWorld(true);
  uint32_t last = 0;
  int32_t t = 0;
  for (; t < 2000000; t += 10) {
    RecordFlight(recorder, t, t, (t / 10) % 2 ? 20.0f : -20.0f);
    if (recorder.stream.WritePosition() == last && t > 0) break;
    last = recorder.stream.WritePosition();
  }
  ASSERT_LT(t, 2000000) << "recording never stopped";
  EXPECT_EQ(recorder.held.bytes, 107400u);
  EXPECT_GE(last / 8, 107400u - 2048u);
  EXPECT_LT(last / 8, 107400u);
}

TEST_F(DriverRecorderTest, PlaybackSetsTheRagdollOnlyAtKeyframeTimes) {
  DriverRecorder recorder;
  recorder.Start(1);
  driver().SetInWorld(true);
  RecordFlight(recorder, 0, 600, 5.0f);
  const std::vector<DriverKeyframe> keyframes = DriverKeyframesOf(recorder.stream);
  ASSERT_EQ(TimesOf(keyframes), (std::vector<int32_t>{0, 150, 300, 450, 600}));
  recorder.Start(2);
  for (int32_t t = 0; t <= 290; t += 10) recorder.Play(driver(), t);
  Fly(0, 99.0f);
  recorder.Play(driver(), 295);  // between keyframes: the rag-doll is left alone
  EXPECT_EQ(driver().Segment(0).linearVelocity.x, 99.0f);
  recorder.Play(driver(), 300);
  EXPECT_EQ(driver().Segment(0).Position().x, keyframes[2].rootPosition.x);
  EXPECT_EQ(driver().Segment(3).Position().y, (keyframes[2].rootPosition + keyframes[2].relativePositions[2]).y);
  EXPECT_EQ(driver().Segment(0).linearVelocity.x, keyframes[2].rootVelocity.x);
}

TEST_F(DriverRecorderTest, AppendedKeyframesReadBackAndBadBytesAppendNothing) {
  DriverRecorder sender;
  sender.Start(1);
  driver().SetInWorld(true);
  RecordFlight(sender, 0, 600, 5.0f);
  // The network reads the recording keyframe by keyframe into its stream.
  BitStream wire;
  int sent = 0;
  uint32_t largestBits = 0;
  for (uint32_t before = 0; sender.ReadNext(wire); before = wire.WritePosition(), ++sent)
    largestBits = std::max(largestBits, wire.WritePosition() - before);
  EXPECT_EQ(sent, 5);
  // Each keyframe fits one stunt stream record beside its index byte.
  EXPECT_LE((largestBits + 7) / 8, 254u) << largestBits;
  DriverRecorder receiver;
  BitStream in(wire.Data(), wire.UsedBytes());
  for (int i = 0; i < sent; ++i) ASSERT_TRUE(receiver.Append(in)) << i;
  EXPECT_EQ(receiver.lastWrittenMs, 600);
  const auto a = DriverKeyframesOf(receiver.stream), b = DriverKeyframesOf(sender.stream);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].rootPosition, b[i].rootPosition) << i;
  const uint32_t end = receiver.stream.WritePosition();
  const uint8_t cut[6] = {0, 0, 1, 0, 0x12, 0x34};
  BitStream bad(cut, sizeof cut);
  EXPECT_FALSE(receiver.Append(bad));
  EXPECT_EQ(receiver.stream.WritePosition(), end);
  EXPECT_EQ(receiver.count, sent);
}

}  // namespace
}  // namespace vv
