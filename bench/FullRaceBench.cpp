// The full race of eight on the race session: the player on a pursuit of
// the racing line and seven computer drivers on the demo loop of the demo
// archive, two laps' worth of race time (100 s) from the start signal,
// simulated as fast as possible, headless (no view is drawn). Once with
// every car given the demo body by hand, once with every car loaded from
// its files as the game loads it (models, shadows, driver, wheels, effects),
// and the loaded race again with the drawn state of one chasing view.
// Reports each 10 ms frame's mean and 99th percentile, its heap
// allocations, the multiple of real time, the same from the thread's
// processor time (cpu_us, x_realtime_cpu: steadier on a busy machine, where
// the wall clock also counts the time other programs hold the core), and
// the split of the frame into
// the world's step (physics), the cars' step around it (cars), the
// drivers' work (ai), the cars' drawn state (drawn) and everything else
// (rest), as shares of the frame, measured on a second run of the same
// race; its label is a digest of the cars' final state.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "BenchIterations.h"
#include "BenchDevice.h"
#include "CarStateHash.h"
#include "DriversSessionRace.h"
#include "LoadedCarServices.h"
#include "StepSplit.h"
#include "StepTimes.h"
#include "car/RaceStepObserver.h"
#include "render/Frustum.h"
#include "world/RaceTrack.h"

namespace vv {
namespace {

constexpr int kFrameMs = 10;
constexpr int kFrames = 100000 / kFrameMs;

// A computer driver whose every piece of work is timed into the split;
// `Base` gives its car (the demo body, or loaded from its files).
template <class Base>
class TimedAi : public Base {
 public:
  using Base::Base;
  void ComputeControls(float s) override { Timed([&] { this->AiPlayer::ComputeControls(s); }); }
  void Update(int32_t t, int32_t ms) override { Timed([&] { this->AiPlayer::Update(t, ms); }); }
  void UpdateState(PhysicsWorld& w, bool p) override { Timed([&] { this->AiPlayer::UpdateState(w, p); }); }
  void UpdateLanes(PhysicsWorld& w, bool p) override { Timed([&] { this->AiPlayer::UpdateLanes(w, p); }); }
  void StepDriving(PhysicsWorld& w, bool p) override { Timed([&] { this->AiPlayer::StepDriving(w, p); }); }
  void StepControls(PhysicsWorld& w, bool p) override { Timed([&] { this->AiPlayer::StepControls(w, p); }); }
  void UpdateAfterStep() override { Timed([&] { this->AiPlayer::UpdateAfterStep(); }); }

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

// The race from the start signal on (the countdown runs untimed).
// Loaded cars need the services of LoadedCarServices, made by `services`
// once the database is read.
template <class Ai>
class TimedRace {
 public:
  static constexpr bool kLoaded = !std::is_same_v<Ai, TimedAi<test::DemoBodyAi>>;
  explicit TimedRace(const std::function<void()>& services = {})
      : race_(VELVANE_GAME_DIR "/demo.qfs", 58, kLoaded, services) {
    while (race_.session->raceTime <= 0) Frame();
  }
  void Frame() { race_.Frame(kFrameMs); }
  test::DriversSessionRace<Ai>& Race() { return race_; }

  // The cars' final state: a change that should not alter the simulation
  // must leave it as it was.
  uint64_t Digest() const {
    uint64_t digest = test::kCarStateHashStart;
    for (Player* p : race_.everyone)
      if (p->car) test::MixCarState(digest, *p->car);
    return digest;
  }

 private:
  test::DriversSessionRace<Ai> race_;
};

// One view chasing the player's car, 7 m behind and 2.5 m above it, as far
// as the demo loop's view reaches: after each frame the drawn state of the
// cars it sees, as a drawn frame updates it before the views gather.
class ChaseView {
 public:
  template <class Race>
  void Update(Race& race) {
    const Matrix4& followed = race.human.car->Body().transform;
    Matrix4 eye = followed;
    eye.SetTranslation(followed.Translation() - followed.Row(2) * 7.0f + Vector3{0, 2.5f, 0});
    FrustumBounds bounds;
    const float t = kNear * std::tan(0.6f);
    bounds = {-t, t, -t * 0.75f, t * 0.75f, kNear, kFar, 0};
    Frustum view;
    Frustum::Setup(eye, view, bounds);
    RaceStepObserver* observer = race.session->stepObserver;
    if (observer) observer->Begin(RaceStepObserver::kDrawnState);
    for (Player* p : race.everyone)
      if (p->car) p->car->UpdateDrawnStateIfSeen({&view, 1});
    if (RaceTrack* track = race.session->Track()) track->scene.UpdateDirty();
    if (observer) observer->End(RaceStepObserver::kDrawnState);
  }

 private:
  static constexpr float kNear = 0.5f, kFar = 800.0f;
};

// The calling thread's processor time, in seconds.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <class Ai>
void RunFullRace(benchmark::State& state, bool chase = false) {
  ChaseView view;
  // The game's services outlive its races.
  std::unique_ptr<test::LoadedCarServices> services;
  // Once the races are gone, the track's textures go with the race's
  // buckets, as the race screen lets them go at its end (the cars' bucket
  // goes with the services).
  struct ReleaseRaceBuckets {
    ~ReleaseRaceBuckets() {
      if (TextureCache* cache = TextureCache::Instance())
        for (int bucket : {1, 3, 0}) cache->ReleaseBucket(bucket);
    }
  } releaseBuckets;
  std::function<void()> install = [&] {
    if (!services) services = std::make_unique<test::LoadedCarServices>(bench::HeadlessDevice());
  };
  if (!TimedRace<Ai>::kLoaded) install = {};
  uint64_t digest = 0;
  {
    // The frames as the game runs them: nothing inside them is timed.
    TimedRace<Ai> race(install);
    bench::StepTimes times(kFrames);
    const double cpuStart = ThreadSeconds();
    for (auto _ : state)
      times.Time(state, [&] {
        race.Frame();
        if (chase) view.Update(race.Race());
      });
    const double cpu = (ThreadSeconds() - cpuStart) / double(std::max(times.Steps(), 1));
    times.Report(state);
    state.counters["cpu_us"] = cpu * 1e6;
    state.counters["x_realtime_cpu"] = kFrameMs * 1e-3 / std::max(cpu, 1e-12);
    int laps = 0;
    for (Player* p : race.Race().everyone) laps += p->lap;
    state.counters["laps"] = laps;
    digest = race.Digest();
  }
  // The same race again for the split, with the steps timed where the
  // session runs them: the timing's own cost stays out of the figures above.
  TimedRace<Ai> race(install);
  bench::StepSplit& split = bench::StepSplit::Instance();
  split = bench::StepSplit{};
  bench::StepSplitObserver observer;
  race.Race().session->stepObserver = &observer;
  split.on = true;
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < int64_t(state.iterations()); ++i) {
    race.Frame();
    if (chase) view.Update(race.Race());
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  split.on = false;
  race.Race().session->stepObserver = nullptr;
  if (race.Digest() != digest) state.SkipWithError("the timed race ran differently");

  state.counters["x_realtime"] = kFrameMs * 1000.0 / std::max(double(state.counters["mean_us"].value), 1e-9);
  state.counters["physics_%"] = 100.0 * split.physics / total;
  state.counters["cars_%"] = 100.0 * (split.cars - split.physics) / total;
  state.counters["ai_%"] = 100.0 * split.ai / total;
  state.counters["drawn_%"] = 100.0 * split.drawn / total;
  state.counters["rest_%"] = 100.0 * (total - split.cars - split.ai - split.drawn) / total;
  char label[40];
  std::snprintf(label, sizeof label, "digest=%016llx", static_cast<unsigned long long>(digest));
  state.SetLabel(label);
}

void BM_FullRaceEightCarsWithDrivers(benchmark::State& state) { RunFullRace<TimedAi<test::DemoBodyAi>>(state); }
BENCHMARK(BM_FullRaceEightCarsWithDrivers)->Iterations(bench::Iterations(kFrames))->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FullRaceEightLoadedCars(benchmark::State& state) { RunFullRace<TimedAi<AiPlayer>>(state); }
BENCHMARK(BM_FullRaceEightLoadedCars)->Iterations(bench::Iterations(kFrames))->UseManualTime()->Unit(benchmark::kMicrosecond);

// The loaded race with one chasing view's drawn state after every frame
// (nothing drawn): the same digest as headless, or the drawn state fed
// the simulation.
void BM_FullRaceEightLoadedCarsChaseView(benchmark::State& state) { RunFullRace<TimedAi<AiPlayer>>(state, true); }
BENCHMARK(BM_FullRaceEightLoadedCarsChaseView)->Iterations(bench::Iterations(kFrames))->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vv
