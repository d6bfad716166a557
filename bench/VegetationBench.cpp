// The plants: one view culling and drawing 20,000 visible plants (100
// cells of 200 in front of the camera, all inside the fade) through the
// headless device, and the culling alone.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "render/CameraNode.h"
#include "world/TrackScene.h"
#include "world/Vegetation.h"

namespace vv {
namespace {

// The 10 x 10 loops in MakePlants must go on yielding this many cells: the draw check and the item
// counts use the constant, not what was built.
constexpr int kCells = 100;
constexpr int kPlantsPerCell = 200;

// A grid of 10 x 10 cells, 2 m across and 4 m deep, 15 to 55 m ahead of
// the camera.
void MakePlants(TrackScene& scene, Vegetation& v) {
  PlantGeometry g;
  for (int k = 0; k < 4; ++k) {
    g.gradientMin[k][0] = 0.2f;
    g.gradientMin[k][1] = 0.3f;
    g.gradientMax[k][0] = 0.8f;
    g.gradientMax[k][1] = 1.2f;
  }
  g.range[0][0] = -10, g.range[0][1] = 10;
  g.range[1][0] = 0, g.range[1][1] = 1;
  g.range[2][0] = 10, g.range[2][1] = 50;
  std::vector<VegetationSourceLeaf> leaves;
  uint32_t seed = 1;
  // Unsigned arithmetic wraps at 2^32, and the fixed start of 1 gives the same plants in every
  // run.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int cz = 0; cz < 10; ++cz) {
    for (int cx = 0; cx < 10; ++cx) {
      PlantCell cell;
      // Taken before this cell's plants are appended, so it is the index of the first of them: 0,
      // 200, 400 and so on.
      cell.firstPlant = uint32_t(g.plants.size());
      cell.plantCount = kPlantsPerCell;
      for (int i = 0; i < kPlantsPerCell; ++i) {
        const uint32_t r = next();
        PlantRecord p;
        // A cell spans 409 steps on both axes, so the last one ends at 9 * 409 + 408 = 4089. The
        // remainder keeps a plant inside its own cell: a raw 450 becomes 41.
        p.packed = PlantRecord::Pack(uint32_t(cx) * 409 + (r & 511) % 409, uint32_t(cz) * 409 + (r >> 9) % 409,
                                     r >> 20, r >> 22, r >> 24);
        p.yaw = uint8_t(r >> 3);
        p.size = uint8_t(r >> 11);
        p.colour = 0xFFC0C0C0u;
        g.plants.push_back(p);
      }
      g.cells.push_back(cell);
      const Vector3 low{-10.0f + 2.0f * float(cx), 0.0f, 10.0f + 4.0f * float(cz)};
      // The box reaches 1 m past the cell on each side in x and z: the first cell, x -10 to -8 and
      // z 10 to 14, gets x -11 to -7 and z 9 to 15.
      leaves.push_back({low - Vector3{1, 0, 1}, low + Vector3{3, 2, 5}, 0});
    }
  }
  const std::vector<uint8_t> tree = WriteVegetationTree(leaves);
  std::string error;
  if (!scene.plantTree.Parse(tree.data(), tree.size(), error)) std::abort();
  // Has to come before Set, since g is moved from there.
  const std::vector<uint8_t> colours = WritePlantColours(g.plants);
  if (!v.Set(std::move(g), colours, scene.plantTree.LeafCount(), error)) std::abort();
  v.BuildColorTables();
}

void PlaceCamera(CameraNode& camera) {
  camera.world.SetTranslation({0.0f, 1.5f, -5.0f});
  MakeFrustumFromFov(camera.bounds, 1.4f, 0.75f, 0.5f, 1000.0f);
}

void BM_VegetationRender20000(benchmark::State& state) {
  RenderDevice& device = *bench::HeadlessDevice();
  TrackScene scene;
  Vegetation v;
  MakePlants(scene, v);
  CameraNode camera;
  PlaceCamera(camera);
  device.BeginScene(0.0f);
  float clock = 0;
  uint32_t drawn = 0;
  for (auto _ : state) {
    drawn = v.Render(device, camera, scene, clock, 0.5f);
    clock += 0.016f;
  }
  device.EndScene();
  // Holds the last view's count only; the item rate below is right only if all 20,000 were drawn.
  if (drawn != uint32_t(kCells * kPlantsPerCell)) state.SkipWithError("not every plant was drawn");
  state.SetItemsProcessed(state.iterations() * kCells * kPlantsPerCell);
}
BENCHMARK(BM_VegetationRender20000);

void BM_VegetationCull100Cells(benchmark::State& state) {
  TrackScene scene;
  Vegetation v;
  MakePlants(scene, v);
  CameraNode camera;
  PlaceCamera(camera);
  std::vector<VisibleCell> list;
  for (auto _ : state) {
    // Keeps the capacity, so later passes can reuse the storage.
    list.clear();
    v.Cull(camera, scene, list);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_VegetationCull100Cells);

}  // namespace
}  // namespace vv
