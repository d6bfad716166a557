// Loading the demo loop from the packed demo archive, as a race does:
// the whole Track::Load timed, and its steps split by the loading bar's
// advances (the settings, the visibility files and shadow map, the
// geometry file's scripts and chunks, the collision mesh, the plants, the
// reset map, the minimap).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchIterations.h"
#include "DemoArchive.h"
#include "DemoLoopLevel.h"
#include "core/PropertyDb.h"
#include "core/PropertyDbFile.h"
#include "core/QfsManager.h"
#include "world/LevelTable.h"
#include "world/RaceTrack.h"
#include "world/TrackLoadingProgress.h"

namespace vv {
namespace {

using LoopLevel = test::DemoLoopLevel;

// Time from the previous advance (or the start) to each advance.
class TimedProgress : public TrackLoadingProgress {
 public:
  void Start() {
    last_ = std::chrono::steady_clock::now();
    times.clear();
  }
  void Advance(float) override {
    const auto now = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  std::vector<double> times;

 private:
  std::chrono::steady_clock::time_point last_;
};

// The steps of the load by its advances, in order.
const char* const kSteps[] = {"settings", "settings", "settings", "settings", "settings", "settings", "settings",
                              "visibility", "visibility", "shadowmap", "geometry_script", "geometry_file_streams",
                              "geometry_surfaces", "geometry_fade_objects", "geometry_objects", "geometry_nodes",
                              "collision", "plants", "resetmap", "minimap"};

void BM_TrackLoadDemoLoop(benchmark::State& state) {
  if (!bench::MountDemoArchive(state)) return;
  LoadBinaryDatabase(kPropertyDbPath);
  LevelTable::Install<LoopLevel>();
  LevelTable::Acquire();
  TimedProgress progress;
  std::map<std::string, double> perStep;
  int loads = 0;
  for (auto _ : state) {
    progress.Start();
    std::unique_ptr<RaceTrack> track = Track::Load(1, 1, 0, &progress);
    benchmark::DoNotOptimize(track.get());
    state.PauseTiming();
    track.reset();
    state.ResumeTiming();
    for (size_t i = 0; i < progress.times.size(); ++i)
      perStep[i < std::size(kSteps) ? kSteps[i] : "other"] += progress.times[i];
    ++loads;
  }
  for (const auto& [step, ms] : perStep) state.counters[step + "_ms"] = ms / std::max(loads, 1);
  LevelTable::Release();
  LevelTable::Install(nullptr);
  FreePropertyDb();
  MountArchive(nullptr);
}
BENCHMARK(BM_TrackLoadDemoLoop)->Unit(benchmark::kMillisecond)->Iterations(bench::Iterations(5));

}  // namespace
}  // namespace vv
