#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DemoLoop.h"
#include "DemoTrack.h"
#include "DemoTrackAi.h"
#include "DemoTrackSplines.h"
#include "ai/trackdata/AiTrackData.h"
#include "ai/trackdata/AiTrackFile.h"
#include "physics/CollisionMesh.h"
#include "physics/CollisionMeshWriter.h"
#include "world/RaceTrack.h"

namespace vv {
namespace {

// `hinted`: each search starts from last frame's sector; else from none (a
// car placed anywhere, as after a reset).
void FindSectorOnTheLoop(benchmark::State& state, bool tree, bool hinted) {
  Acquired<AiTrackData> ai;
  auto raceTrack = std::make_unique<RaceTrack>();
  raceTrack->stagePath = "data/tracks/none/none/a/";
  ai->track = raceTrack.get();
  AiTrackFile file;
  std::string error;
  demo::BuildDemoTrackAi(bench::DemoLoop(), file, error);
  file.hasTree = tree;
  ai->LoadFromBytes(WriteAiTrackFile(file), "trackai.bin");
  // A car's positions frame by frame round the lap: 0.5 m apart (180 km/h
  // at 100 frames a second), weaving across the road.
  const std::vector<Vector3> points = demo::DemoRoadPoints(bench::DemoLoop(), 0.1f, 0.5f, 41, 0.25f, 5.0f);
  AiSector* hint = nullptr;
  for (auto _ : state) {
    int found = 0;
    for (const Vector3& p : points) {
      AiSector* s = ai->FindSector(hinted ? hint : nullptr, p, 10000.0f);
      if (s) hint = s, ++found;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
  ai->Unload();
}

void BM_FindSectorChainFromLastSector(benchmark::State& state) { FindSectorOnTheLoop(state, false, true); }
void BM_FindSectorTreeFromLastSector(benchmark::State& state) { FindSectorOnTheLoop(state, true, true); }
void BM_FindSectorChainWithoutHint(benchmark::State& state) { FindSectorOnTheLoop(state, false, false); }
void BM_FindSectorTreeWithoutHint(benchmark::State& state) { FindSectorOnTheLoop(state, true, false); }
BENCHMARK(BM_FindSectorChainFromLastSector);
BENCHMARK(BM_FindSectorTreeFromLastSector);
BENCHMARK(BM_FindSectorChainWithoutHint);
BENCHMARK(BM_FindSectorTreeWithoutHint);

// Building the loop's routes from its splines.ai (the main route and the
// alternative, on the loop's ground) as a load does when the stage has no
// trackai.bin; the argument is the relaxation's passes (the game's 10,000,
// or none to show what the rest costs).
void BM_BuildFromSplinesOnTheLoop(benchmark::State& state) {
  Acquired<AiTrackData> ai;
  auto raceTrack = std::make_unique<RaceTrack>();
  raceTrack->stagePath = "data/tracks/none/none/a/";
  std::vector<uint8_t> bytes;
  std::string error;
  WriteCollisionMesh(bench::DemoLoop().collision, CollisionWriteOptions{}, bytes, error);
  raceTrack->collisionMesh = std::make_unique<CollisionMesh>();
  raceTrack->collisionMesh->TryLoadFromBytes(bytes.data(), bytes.size(), error);
  for (PhysicsSurface& s : raceTrack->surfacePhysics) s.collisionFlags = kCameraCollision;
  ai->track = raceTrack.get();
  ai->relaxPasses = int(state.range(0));
  const std::string text = demo::DemoSplineText(bench::DemoLoop());
  for (auto _ : state) {
    ai->BuildFromSplineText(text, "splines.ai");
    benchmark::DoNotOptimize(ai->lapLength);
  }
  state.counters["sectors"] = double(ai->routes[0].SectorCount() + ai->routes[1].SectorCount());
  ai->Unload();
}
BENCHMARK(BM_BuildFromSplinesOnTheLoop)->Arg(AiRoute::kRelaxPasses)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vv
