// The full race of eight on the race session: the player on a pursuit of
// the racing line and seven computer drivers on the demo loop of the demo
// archive, two laps' worth of race time (100 s) from the start signal,
// simulated as fast as possible. Reports each 10 ms frame's mean and 99th
// percentile, the multiple of real time, and the split of the frame into
// the world's step (physics), the cars' step around it (cars), the
// drivers' work (ai) and everything else (rest), as shares of the frame;
// its label is a digest of the cars' final state.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "CarStateHash.h"
#include "DriversSessionRace.h"
#include "StepSplit.h"
#include "StepTimes.h"

namespace vv {
namespace {

constexpr int kFrameMs = 10;
constexpr int kFrames = 100000 / kFrameMs;

// A computer driver whose every piece of work is timed into the split.
class TimedAi : public test::DemoBodyAi {
 public:
  using DemoBodyAi::DemoBodyAi;
  void ComputeControls(float s) override { Timed([&] { AiPlayer::ComputeControls(s); }); }
  void Update(int32_t t, int32_t ms) override { Timed([&] { AiPlayer::Update(t, ms); }); }
  void UpdateState(PhysicsWorld& w, bool p) override { Timed([&] { AiPlayer::UpdateState(w, p); }); }
  void UpdateLanes(PhysicsWorld& w, bool p) override { Timed([&] { AiPlayer::UpdateLanes(w, p); }); }
  void StepDriving(PhysicsWorld& w, bool p) override { Timed([&] { AiPlayer::StepDriving(w, p); }); }
  void StepControls(PhysicsWorld& w, bool p) override { Timed([&] { AiPlayer::StepControls(w, p); }); }
  void UpdateAfterStep() override { Timed([&] { AiPlayer::UpdateAfterStep(); }); }

 private:
  // Only the outermost call counts: some of the work calls other parts.
  template <class F>
  static void Timed(F&& f) {
    if (depth_++) {
      f();
    } else {
      bench::TimeInto(bench::StepSplit::Instance().ai, f);
    }
    --depth_;
  }
  static inline int depth_ = 0;
};

void BM_FullRaceEightCarsWithDrivers(benchmark::State& state) {
  test::DriversSessionRace<TimedAi> race(VELVANE_GAME_DIR "/demo.qfs", 58);
  const auto frame = [&] { race.Frame(kFrameMs); };
  // The countdown, untimed: the race from the start signal on.
  while (race.session->raceTime <= 0) frame();

  bench::StepSplit& split = bench::StepSplit::Instance();
  split = bench::StepSplit{};
  split.on = true;
  bench::StepTimes times(kFrames);
  for (auto _ : state) times.Time(state, frame);
  split.on = false;
  times.Report(state);
  const double total = state.counters["mean_us"].value * 1e-6 * times.Steps();
  state.counters["x_realtime"] = kFrameMs * 1000.0 / std::max(double(state.counters["mean_us"].value), 1e-9);
  state.counters["physics_%"] = 100.0 * split.physics / total;
  state.counters["cars_%"] = 100.0 * (split.cars - split.physics) / total;
  state.counters["ai_%"] = 100.0 * split.ai / total;
  state.counters["rest_%"] = 100.0 * (total - split.cars - split.ai) / total;
  int laps = 0;
  uint64_t digest = test::kCarStateHashStart;
  for (Player* p : race.everyone) {
    laps += p->lap;
    if (p->car) test::MixCarState(digest, *p->car);
  }
  state.counters["laps"] = laps;
  // The cars' final state: a change that should not alter the simulation
  // must leave it as it was.
  char label[40];
  std::snprintf(label, sizeof label, "digest=%016llx", static_cast<unsigned long long>(digest));
  state.SetLabel(label);
}
BENCHMARK(BM_FullRaceEightCarsWithDrivers)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vv
