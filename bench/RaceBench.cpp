// A race on the demo loop: eight cars on scripted input for 60 s of race
// time, one race session frame of 10 ms per step (participants, catch-up,
// physics sub-step, deferred car work). Reports the mean and 99th
// percentile of a frame and how many times faster than real time it runs.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "RaceHarness.h"
#include "StepTimes.h"

namespace {

using namespace vv;

constexpr int kFrames = 6000;  // 60 s of race time

void BM_RaceFrameEightCars(benchmark::State& state) {
  test::RaceHarness race(VELVANE_GAME_DIR "/demo.qfs", 8);
  race.record = false;
  race.Load();
  for (auto& p : race.players) {
    const int32_t n = p->playerNumber;
    p->controller.Axis(1, 0, 1 << 30, 1.0f);
    // Each car weaves now and then, so the cars meet and part.
    for (int32_t t = 2000 + 150 * n; t < 70000; t += 4000) p->controller.Axis(0, t, t + 600, n % 2 ? 0.5f : -0.5f);
  }
  race.StartRace(0);
  // The start delay and the release, untimed.
  for (int i = 0; i < 20; ++i) race.Frame();
  bench::StepTimes times(kFrames);
  for (auto _ : state) times.Time(state, [&] { race.Frame(); });
  times.Report(state);
  // A frame covers 10 ms = 10000 us of race time.
  state.counters["x_realtime"] = 10000.0 / std::max(double(state.counters["mean_us"].value), 1e-9);
}
BENCHMARK(BM_RaceFrameEightCars)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
