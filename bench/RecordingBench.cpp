// What the replays cost the race: the full race of eight on the race
// session (the player on a pursuit of the racing line, seven computer
// drivers, the demo body, 100 s from the start signal, headless) with the
// cars' recorders off and on, and the same race watched again from its
// recordings (2002). Reports each 10 ms frame's mean and 99th percentile
// and its heap allocations; the recorded race's label gives the bytes its
// recordings took.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchIterations.h"
#include "DriversSessionRace.h"
#include "RaceRecorders.h"
#include "StepTimes.h"
#include "game/race/Player.h"
#include "replay/ReplayCarRecorders.h"

namespace vv {
namespace {

constexpr int kFrameMs = 10;
constexpr int kFrames = 100000 / kFrameMs;

using Race = test::DriversSessionRace<test::DemoBodyAi>;

// The race of seed 58, past its countdown (untimed).
std::unique_ptr<Race> StartedRace(bool recording) {
  test::RaceRecorders::on = recording;
  auto race = std::make_unique<Race>(VELVANE_GAME_DIR "/demo.qfs", 58);
  test::RaceRecorders::on = true;
  while (race->session->raceTime <= 0) race->Frame(kFrameMs);
  return race;
}

void BM_FullRaceEightCarsWithDriversRecording(benchmark::State& state) {
  const bool recording = state.range(0) != 0;
  std::unique_ptr<Race> race = StartedRace(recording);
  bench::StepTimes times(kFrames);
  for (auto _ : state) times.Time(state, [&] { race->Frame(kFrameMs); });
  times.Report(state);
  uint64_t bytes = 0;
  for (Player* p : race->everyone)
    if (const CarRecorderPair* pair = p->car ? CarRecorderPair::Of(*p->car) : nullptr)
      bytes += pair->car.stream.WritePosition() / 8 + pair->driver.stream.WritePosition() / 8;
  char label[48];
  std::snprintf(label, sizeof label, "recorded=%llu bytes", static_cast<unsigned long long>(bytes));
  state.SetLabel(label);
}
BENCHMARK(BM_FullRaceEightCarsWithDriversRecording)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(bench::Iterations(kFrames))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The recorded race played back from the grid, frame by frame.
void BM_ReplayEightCarsWithDrivers(benchmark::State& state) {
  std::unique_ptr<Race> race = StartedRace(true);
  // A recording 100 frames longer than the playback.
  const int64_t recorded = int64_t(state.iterations()) + 100;
  for (int64_t i = 0; i < recorded; ++i) race->Frame(kFrameMs);
  Player::race.replayPlayback = true;
  Message m;
  m.id = msg::kReplayStart;
  m.SetCategory();
  race->queue->Send(m);
  bench::StepTimes times(kFrames);
  for (auto _ : state) times.Time(state, [&] { race->Frame(kFrameMs); });
  times.Report(state);
  Player::race.replayPlayback = false;
}
BENCHMARK(BM_ReplayEightCarsWithDrivers)->Iterations(bench::Iterations(kFrames - 100))->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vv
