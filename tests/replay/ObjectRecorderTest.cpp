// The props' recorder on bodies moved by hand: what each frame carries,
// how playback puts the bodies back, and frames copied to and from peers.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "KindRaceState.h"
#include "car/GameRaceState.h"
#include "core/BitStream.h"
#include "physics/RigidBody.h"
#include "car/ReplayKeyframes.h"
#include "replay/ObjectKeyframePacked.h"
#include "replay/ObjectRecorder.h"

namespace vv {
namespace {

using test::KindRaceState;

// Asleep, touched already (not held), at its own place.
RigidBody& Rest(RigidBody& body, float x) {
  body.flags = kBodyConstructed | kBodyInWorld;
  body.SetOrientation({});
  body.SetPosition({x, 1.0f, -3.0f});
  return body;
}

void Wake(RigidBody& body, bool awake) {
  if (awake) body.flags |= kBodyEnabled;
  else body.flags &= ~uint32_t(kBodyEnabled);
}

class ObjectRecorderTest : public ::testing::Test {
 protected:
  // `n` bodies listed and the recorder started on them, recording.
  void Begin(int n, int32_t bytes = 1000000) {
    bodies.clear();
    for (int i = 0; i < n; ++i) Rest(bodies.emplace_back(), float(i) * 2.0f);
    recorder.Clear();
    for (RigidBody& body : bodies) recorder.AddObject(body);
    recorder.Start(n, bytes);
    recorder.ResetSlots(ObjectRecorder::kRecord);
  }
  // Records every 10 ms step from `from` to `to` inclusive, `each` run
  // first at every step.
  template <typename F>
  void Record(int32_t from, int32_t to, F each) {
    for (int32_t t = from; t <= to; t += 10) {
      each(t);
      recorder.Step(t);
    }
  }
  // The bits of one frame written at `t`.
  uint32_t FrameBits(int32_t t) {
    const uint32_t before = recorder.Stream().WritePosition();
    recorder.Step(t);
    return recorder.Stream().WritePosition() - before;
  }
  // Each frame's moving flags, read back by playback.
  std::vector<std::vector<int>> MovingPerFrame(int32_t last) {
    recorder.ResetSlots(ObjectRecorder::kPlay);
    std::vector<std::vector<int>> frames;
    for (int32_t t = 0; t <= last; t += ObjectRecorder::kFrameMs) {
      recorder.Step(t);
      std::vector<int>& moving = frames.emplace_back();
      for (int i = 0; i < recorder.SlotCount(); ++i) moving.push_back(recorder.SlotAt(i).current.moving);
    }
    return frames;
  }

  std::deque<RigidBody> bodies;
  ObjectRecorder recorder;
};

TEST_F(ObjectRecorderTest, TheFirstFrameCarriesEveryObjectInFull) {
  Begin(3);
  Wake(bodies[1], true);
  bodies[1].linearVelocity = {4.0f, -2.0f, 0.5f};
  bodies[2].SetOrientation({0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)});
  for (int i = 0; i < 3; ++i) {
    const ObjectKeyframePacked& p = recorder.SlotAt(i).packed;
    for (const ClassTable& t : p.orientation.tables) EXPECT_EQ(t.code, ClassTable::kAbsolute);
    for (const ClassTable& t : p.position.tables) EXPECT_EQ(t.code, ClassTable::kAbsolute);
  }
  recorder.Step(0);

  // The same bits as each body written whole by a coder just cleared, all
  // moving, none held (all were touched before).
  BitStream expected;
  expected.WriteInt(0, 32);
  for (const RigidBody& body : bodies) {
    ObjectKeyframe k;
    k.orientation = body.orientation;
    k.position = body.Position();
    k.velocity = body.linearVelocity;
    k.angularVelocity = body.angularVelocity;
    k.moving = 1;
    ObjectKeyframePacked fresh;
    fresh.Clear();
    fresh.FromKeyframe(k);
    fresh.Write(expected);
  }
  ASSERT_EQ(recorder.Stream().WritePosition(), expected.WritePosition());
  for (uint32_t i = 0; i < expected.UsedBytes(); ++i)
    EXPECT_EQ(recorder.Stream().Data()[i], expected.Data()[i]) << "byte " << i;
  EXPECT_EQ(recorder.FrameCount(), 1);
}

TEST_F(ObjectRecorderTest, WhatABodyDidBetweenFramesDecidesWhetherTheNextCarriesIt) {
  // Body 0 rests throughout; 1 moves until 300 ms and rests from then on; 2
  // rests, wakes at 250 ms and sleeps again at 300 ms, between frames.
  Begin(3);
  uint32_t frame800Bits = 0;
  for (int32_t t = 0; t <= 1000; t += 10) {
    Wake(bodies[1], t < 300);
    Wake(bodies[2], t >= 250 && t < 300);
    if (t == 800) frame800Bits = FrameBits(t);
    else recorder.Step(t);
  }
  const std::vector<std::vector<int>> expected = {
      {1, 1, 1},  // 0: the first frame carries all
      {0, 1, 0},  // 200
      {0, 1, 1},  // 400: 1 once more after it stopped, 2 for its wake
      {0, 0, 0},  // 600
      {0, 0, 0},  // 800
      {0, 0, 0},  // 1000
  };
  EXPECT_EQ(recorder.FrameCount(), 6);
  EXPECT_EQ(frame800Bits, 32u + 3u * 2u) << "resting bodies cost two bits a frame";
  EXPECT_EQ(MovingPerFrame(1000), expected);
}

TEST_F(ObjectRecorderTest, PlaybackSnapsAtFramesAndMovesOnlyRestingAndHeldBodiesBetween) {
  // Body 0 is held (untouched) and slid by hand 1 m per frame; 1 moves on its
  // own; 2 rests.
  Begin(3);
  bodies[0].flags |= kBodyReportWake;
  Record(0, 400, [&](int32_t t) {
    bodies[0].SetPosition({float(t) * 0.005f, 1.0f, -3.0f});
    Wake(bodies[1], true);
    bodies[1].SetPosition({2.0f + float(t) * 0.01f, 1.0f, -3.0f});
    bodies[1].linearVelocity = {10.0f, 0.0f, 0.0f};
  });
  const Vector3 resting = bodies[2].Position();

  recorder.ResetSlots(ObjectRecorder::kPlay);
  const float quantum = 2000.0f / 2097151.0f;  // position x over 21 bits
  for (int32_t t = 0; t <= 400; t += 10) {
    SCOPED_TRACE(t);
    // Where the physics would have taken them since the last step.
    for (RigidBody& body : bodies) body.SetPosition(body.Position() + Vector3{0.0f, 5.0f, 0.0f});
    const Vector3 own = bodies[1].Position();
    recorder.Step(t);
    EXPECT_NEAR(bodies[0].Position().x, float(t) * 0.005f, quantum);
    EXPECT_NEAR(bodies[0].Position().y, 1.0f, quantum);
    EXPECT_NEAR(bodies[2].Position().y, resting.y, quantum);
    if (t % ObjectRecorder::kFrameMs == 0) {
      EXPECT_NEAR(bodies[1].Position().x, 2.0f + float(t) * 0.01f, quantum);
      EXPECT_NEAR(bodies[1].Position().y, 1.0f, quantum);
      EXPECT_NEAR(bodies[1].linearVelocity.x, 10.0f, 0.1f);
    } else {
      EXPECT_EQ(bodies[1].Position(), own) << "left to the physics";
    }
  }
  // Past the last frame nothing is played.
  const Vector3 after = bodies[0].Position() + Vector3{0.0f, 5.0f, 0.0f};
  bodies[0].SetPosition(after);
  recorder.Step(410);
  EXPECT_EQ(bodies[0].Position(), after);
}

TEST_F(ObjectRecorderTest, FramesCopiedToAPeerAppendToTheSameBitsAndBrokenOnesAppendNothing) {
  Begin(4);
  Record(0, 1200, [&](int32_t t) {
    for (int i = 0; i < 4; ++i) {
      // Each moves while awake, the later ones longer.
      const bool awake = t < 300 * (i + 1);
      Wake(bodies[i], awake);
      if (!awake) continue;
      bodies[i].SetPosition({float(i) + float(t) * 0.003f * float(i), 1.0f + float(t % 70) * 0.01f, 0.0f});
      bodies[i].angularVelocity = {0.0f, float(t) * 0.001f, 0.0f};
    }
  });
  std::vector<BitStream> frames;
  for (BitStream net; recorder.SendNextFrame(net); net = BitStream()) frames.push_back(net);
  ASSERT_EQ(int(frames.size()), recorder.FrameCount());

  std::deque<RigidBody> theirs(4);
  ObjectRecorder peer;
  for (RigidBody& body : theirs) peer.AddObject(Rest(body, 0.0f));
  peer.Start(4, 1000000);
  // The peer recorded frames of its own before it plays the other's.
  peer.ResetSlots(ObjectRecorder::kRecord);
  peer.Step(0);
  peer.Step(200);
  BitStream first(frames[0].Data(), frames[0].UsedBytes());
  EXPECT_FALSE(peer.AppendFrame(first)) << "only while playing";
  peer.ResetSlots(ObjectRecorder::kPlay);

  for (size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE(f);
    const BitStream& whole = frames[f];
    // Every cut of the frame short of its end appends nothing, and leaves
    // the peer's coders in step for the whole frame after it.
    for (uint32_t bytes = 0; bytes < whole.UsedBytes(); ++bytes) {
      BitStream in(whole.Data(), bytes);
      const uint32_t end = peer.Stream().WritePosition();
      EXPECT_FALSE(peer.AppendFrame(in)) << bytes;
      EXPECT_EQ(peer.Stream().WritePosition(), end);
    }
    BitStream in(whole.Data(), whole.UsedBytes());
    EXPECT_TRUE(peer.AppendFrame(in));
  }
  EXPECT_EQ(peer.FrameCount(), recorder.FrameCount());
  EXPECT_EQ(peer.LastFrameTime(), 1200);
  ASSERT_EQ(peer.Stream().WritePosition(), recorder.Stream().WritePosition());
  const uint32_t whole = recorder.Stream().WritePosition() / 8;
  EXPECT_EQ(std::memcmp(peer.Stream().Data(), recorder.Stream().Data(), whole), 0);

  // Played back, the peer's bodies stand where the recorded ones did.
  peer.Step(1200);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(theirs[i].Position().x, bodies[i].Position().x, 0.001f);
}

TEST_F(ObjectRecorderTest, AnyBytesFromAPeerPlayBackWithinTheFieldsRanges) {
  // Whatever a peer sends that reads as frames (any times, in any order)
  // plays back with the bodies inside the fields' ranges.
  Begin(3);
  recorder.ResetSlots(ObjectRecorder::kPlay);
  std::mt19937 random(85);
  int appended = 0;
  for (int n = 0; n < 400; ++n) {
    std::vector<uint8_t> bytes(random() % 120);
    for (uint8_t& b : bytes) b = uint8_t(random());
    BitStream in(bytes.data(), bytes.size());
    appended += recorder.AppendFrame(in);
  }
  ASSERT_GT(appended, 10);
  EXPECT_EQ(recorder.FrameCount(), appended);
  const int32_t times[] = {0, 1, 199, INT32_MAX / 2, recorder.LastFrameTime(), INT32_MAX};
  for (const int32_t t : times) {
    recorder.Step(t);
    for (const RigidBody& body : bodies) {
      const Vector3 p = body.Position();
      EXPECT_TRUE(std::fabs(p.x) <= 1000.0f && p.y >= -25.0f && p.y <= 250.0f && std::fabs(p.z) <= 1000.0f) << t;
      EXPECT_TRUE(std::isfinite(body.orientation.w)) << t;
    }
  }
}

TEST_F(ObjectRecorderTest, AFullBufferEndsRecordingAndRefusesAppends) {
  // Room for one frame of ten moving bodies beyond the end margin.
  const int32_t bytes = ObjectRecorder::kEndMargin + 40;
  Begin(10, bytes);
  Record(0, 2000, [&](int32_t t) {
    for (RigidBody& body : bodies) {
      Wake(body, true);
      body.SetPosition({float(t), 0.0f, 0.0f});
    }
  });
  EXPECT_EQ(recorder.FrameCount(), 1);
  EXPECT_LT(recorder.Stream().UsedBytes(), uint32_t(bytes));

  // A peer's frames append until the buffer is as full.
  Begin(10);
  Record(0, 2000, [&](int32_t t) {
    for (RigidBody& body : bodies) {
      Wake(body, true);
      body.SetPosition({float(t), 0.0f, 0.0f});
    }
  });
  std::deque<RigidBody> theirs(10);
  ObjectRecorder peer;
  for (RigidBody& body : theirs) peer.AddObject(Rest(body, 0.0f));
  peer.Start(10, bytes);
  peer.ResetSlots(ObjectRecorder::kPlay);
  BitStream frame;
  ASSERT_TRUE(recorder.SendNextFrame(frame));
  EXPECT_TRUE(peer.AppendFrame(frame));
  ASSERT_TRUE(recorder.SendNextFrame(frame));
  const uint32_t end = peer.Stream().WritePosition();
  EXPECT_FALSE(peer.AppendFrame(frame));
  EXPECT_EQ(peer.Stream().WritePosition(), end);
  EXPECT_EQ(peer.FrameCount(), 1);
}

TEST_F(ObjectRecorderTest, TheListTakesAHundredBodiesWhileOpenAndStepsNeedAStartedRecorder) {
  std::deque<RigidBody> many(101);
  for (RigidBody& body : many) recorder.AddObject(Rest(body, 0.0f));
  EXPECT_EQ(recorder.ObjectCount(), 100);
  recorder.Start(101, 1000000);
  EXPECT_EQ(recorder.SlotCount(), 100);
  recorder.Clear();
  recorder.Start(0, 1000000);
  recorder.AddObject(many[0]);
  EXPECT_EQ(recorder.ObjectCount(), 0) << "closed by the start";

  struct Case {
    const char* what;
    int objects;
    int32_t kind;
    int32_t time;
    int frames;
  };
  const Case cases[] = {
      {"recording", 2, ObjectRecorder::kRecord, 0, 1},
      {"off", 2, ObjectRecorder::kOff, 0, 0},
      {"before the start", 2, ObjectRecorder::kRecord, -10, 0},
      {"nothing listed", 0, ObjectRecorder::kRecord, 0, 0},
  };
  for (const Case& c : cases) {
    Begin(c.objects);
    recorder.ResetSlots(c.kind);
    recorder.Step(c.time);
    EXPECT_EQ(recorder.FrameCount(), c.frames) << c.what;
  }
  recorder.Free();
  recorder.ResetSlots(ObjectRecorder::kRecord);
  recorder.Step(0);
  EXPECT_EQ(recorder.FrameCount(), 0) << "freed: no slots";
}

TEST_F(ObjectRecorderTest, InStuntRulesTheRecorderFollowsTheCarsModeAndTheirStop) {
  GameRaceState::Install<KindRaceState>();
  GameRaceState::Acquire();
  GameObjectRecorder::Install<ObjectRecorder>();
  auto& props = static_cast<ObjectRecorder&>(*GameObjectRecorder::Acquire());
  RigidBody body;
  props.AddObject(Rest(body, 0.0f));
  props.Start(1, 1000000);

  KindRaceState::rulesKind = 0;  // a race
  FollowCarRecorderMode(kReplayRecording);
  EXPECT_EQ(props.GetKind(), ObjectRecorder::kOff) << "other rules";
  KindRaceState::rulesKind = GameRaceState::kRulesStunt;
  FollowCarRecorderMode(kReplayRecording);
  EXPECT_EQ(props.GetKind(), ObjectRecorder::kRecord);
  props.Step(0);
  props.Step(200);
  EXPECT_EQ(props.FrameCount(), 2);
  // A replay plays the recording from its start.
  FollowCarRecorderMode(kReplayPlaying);
  EXPECT_EQ(props.GetKind(), ObjectRecorder::kPlay);
  EXPECT_EQ(props.FrameCount(), 2);
  EXPECT_EQ(props.Stream().ReadPosition(), 0u);
  // Stopping the cars' recorders drops it.
  DropObjectRecording();
  EXPECT_EQ(props.FrameCount(), 0);
  EXPECT_EQ(props.Stream().WritePosition(), 0u);

  KindRaceState::rulesKind = 0;
  GameObjectRecorder::Release();
  GameObjectRecorder::Install(nullptr);
  GameRaceState::Release();
  GameRaceState::Install(nullptr);
}

}  // namespace
}  // namespace vv
