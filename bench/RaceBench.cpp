// A race on the demo loop: eight cars on scripted input for 60 s of race
// time, one race session frame of 10 ms per step (participants, catch-up,
// physics sub-step, deferred car work). Reports the mean and 99th
// percentile of a frame and how many times faster than real time it runs.
// The same race heard: the demo car with the view and seven computer cars
// with their sound sets over the real library's offline output, the race
// frame's sounds timed with each frame (the mix of the frame's 10 ms is
// rendered outside the timing, as the library's own thread would).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BenchIterations.h"
#include "RaceHarness.h"
#include "RaceSoundServices.h"
#include "StepTimes.h"
#include "WeavingRace.h"
#include "app/SettingsStore.h"
#include "platform/OpenAlAudio.h"
#include "render/CameraNode.h"

namespace {

using namespace vv;

constexpr int kFrames = 6000;  // 60 s of race time
constexpr int kMixRate = 22050;

void Prepare(test::RaceHarness& race) { bench::PrepareWeavingRace(race); }

void Report(benchmark::State& state, const bench::StepTimes& times) {
  times.Report(state);
  // A frame covers 10 ms = 10000 us of race time.
  state.counters["x_realtime"] = 10000.0 / std::max(double(state.counters["mean_us"].value), 1e-9);
}

void BM_RaceFrameEightCars(benchmark::State& state) {
  test::RaceHarness race(VELVANE_GAME_DIR "/demo.qfs", 8);
  Prepare(race);
  race.StartRace(0);
  // The start delay and the release, untimed.
  for (int i = 0; i < 20; ++i) race.Frame();
  bench::StepTimes times(kFrames);
  for (auto _ : state) times.Time(state, [&] { race.Frame(); });
  Report(state, times);
}
BENCHMARK(BM_RaceFrameEightCars)->Iterations(bench::Iterations(kFrames))->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RaceFrameEightCarsHeard(benchmark::State& state) {
  SettingsStore::Acquire()->sfxVolume = 80;
  auto library = std::make_unique<platform::OpenAlAudio>();
  platform::OpenAlAudio& audio = *library;
  SoundSystem sound(std::move(library));
  sound.InitDevice(platform::kAudioOutputOffline, 0, 4, kMixRate, false);
  {
    test::RaceSoundServices services(sound);
    test::RaceHarness race(VELVANE_GAME_DIR "/demo.qfs", 8, [](int32_t n) {
      auto p = std::make_unique<test::ScriptedPlayer>(n);
      if (n > 1) p->kind = Player::kAi;
      return p;
    });
    Prepare(race);
    sound.LoadSampleBanks();
    race.StartRace(0);
    race.session->StartCarSounds();
    CameraNode camera;
    CameraNode* cameras[] = {&camera};
    std::vector<float> mix(2 * kMixRate / 100);
    const auto frame = [&] {
      race.Frame();
      race.session->UpdateSounds(1, cameras, 10);
    };
    for (int i = 0; i < 20; ++i) frame();
    bench::StepTimes times(kFrames);
    for (auto _ : state) {
      times.Time(state, frame);
      audio.Render(mix.data(), int(mix.size() / 2));
    }
    Report(state, times);
    race.session->Stop();
  }
  SettingsStore::Release();
}
BENCHMARK(BM_RaceFrameEightCarsHeard)->Iterations(bench::Iterations(kFrames))->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
