// The stunt props' recorder on 100 bodies, half of them moving: one 10 ms
// step recorded and one played back per iteration (a frame every 20th),
// with the heap allocations per step and the bits per frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "AllocationCounter.h"
#include "physics/RigidBody.h"
#include "replay/ObjectRecorder.h"

namespace {

using namespace vv;

constexpr int kBodies = 100;
constexpr int32_t kStepMs = 10;
// Both ends count: steps at 0, 10 and so on up to 60000 make 6001 per recording before t passes
// the limit and starts over.
constexpr int32_t kRecordingMs = 60000;

struct Props {
  // The deque is sized once and never grows, so the bodies passed to AddObject keep their
  // addresses; declared before the recorder, they are also destroyed after it.
  std::deque<RigidBody> bodies{size_t(kBodies)};
  ObjectRecorder recorder;

  Props() {
    for (RigidBody& body : bodies) recorder.AddObject(body);
    recorder.Start(kBodies, 1000000);
    Move(0);
  }
  // The even bodies tumble and slide; the odd ones rest where they are.
  void Move(int32_t t) {
    for (int i = 0; i < kBodies; ++i) {
      RigidBody& body = bodies[size_t(i)];
      const float s = float(t) * 0.001f + float(i);
      const bool awake = i % 2 == 0;
      body.flags = kBodyConstructed | (awake ? kBodyEnabled : 0u);
      // At t = 0 the odd bodies fall through once to get a pose; afterwards only their flags are
      // written again.
      if (!awake && t > 0) continue;
      // A rotation quaternion holds the sine and cosine of half the angle, so this turns the body
      // by s radians about the y axis.
      const float h = 0.5f * s;
      body.SetOrientation({0.0f, std::sin(h), 0.0f, std::cos(h)});
      body.SetPosition({float(i) + std::sin(s) * 3.0f, 1.0f + std::fabs(std::cos(s)), std::cos(s) * 5.0f});
      body.linearVelocity = {std::cos(s) * 3.0f, -std::sin(s), -std::sin(s) * 5.0f};
      body.angularVelocity = {0.0f, 0.5f, 0.0f};
    }
  }
};

void Report(benchmark::State& state, unsigned long long before) {
  const double steps = double(std::max<int64_t>(1, int64_t(state.iterations())));
  if (bench::kCountingAllocations) state.counters["allocs_per_step"] = double(bench::AllocationCount() - before) / steps;
}

// Move runs inside the timed loop, so the time per iteration includes posing the bodies as well as
// recording them.
void BM_ObjectRecorderRecordStep(benchmark::State& state) {
  Props props;
  props.recorder.ResetSlots(ObjectRecorder::kRecord);
  int32_t t = 0;
  uint64_t bits = 0, frames = 0;
  // Read after the setup, so that only allocations made from the loop on are counted, those of a
  // restart included.
  const unsigned long long before = bench::AllocationCount();
  for (auto _ : state) {
    if (t > kRecordingMs) {
      // The totals are taken before the reset starts a new recording; the last, usually partial
      // one is added after the loop.
      bits += props.recorder.Stream().WritePosition();
      frames += uint64_t(props.recorder.FrameCount());
      props.recorder.ResetSlots(ObjectRecorder::kRecord);
      t = 0;
    }
    props.Move(t);
    props.recorder.Step(t);
    t += kStepMs;
  }
  Report(state, before);
  bits += props.recorder.Stream().WritePosition();
  frames += uint64_t(props.recorder.FrameCount());
  state.counters["bits_per_frame"] = double(bits) / double(std::max<uint64_t>(1, frames));
}
BENCHMARK(BM_ObjectRecorderRecordStep);

void BM_ObjectRecorderPlayStep(benchmark::State& state) {
  Props props;
  props.recorder.ResetSlots(ObjectRecorder::kRecord);
  // Playback needs a full recording first, made at the same times the loop below steps through;
  // posing and recording stay outside the timing.
  for (int32_t t = 0; t <= kRecordingMs; t += kStepMs) {
    props.Move(t);
    props.recorder.Step(t);
  }
  props.recorder.ResetSlots(ObjectRecorder::kPlay);
  int32_t t = 0;
  const unsigned long long before = bench::AllocationCount();
  for (auto _ : state) {
    if (t > kRecordingMs) {
      props.recorder.ResetSlots(ObjectRecorder::kPlay);
      t = 0;
    }
    props.recorder.Step(t);
    t += kStepMs;
  }
  Report(state, before);
}
BENCHMARK(BM_ObjectRecorderPlayStep);

}  // namespace
