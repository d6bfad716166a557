// The scene's render path without a device: 20,000 mesh nodes submitted to
// a view's queue and their buckets sorted and batched by the drawers, on a
// renderer that draws nothing (the cost of the queue itself).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "render/CameraNode.h"
#include "render/Material.h"
#include "render/NullRenderer.h"
#include "render/RenderQueue.h"
#include "render/SceneNode.h"
#include "render/SurfaceRecord.h"

namespace {

struct Scene {
  static constexpr int kMaterials = 64;
  vv::NullRenderer renderer;
  vv::RenderQueue queue{renderer};
  vv::CameraNode camera;
  std::vector<vv::Material> materials = std::vector<vv::Material>(kMaterials);
  std::vector<vv::SurfaceRecord> surfaces;
  std::vector<vv::MeshLod> levels;
  std::unique_ptr<vv::MeshNode[]> nodes;
  int count;

  explicit Scene(int n) : surfaces(kMaterials * 2), levels(kMaterials), nodes(new vv::MeshNode[n]), count(n) {
    for (int i = 0; i < kMaterials; ++i) {
      materials[i].kind = i % 5;
      for (int k = 0; k < 2; ++k) {
        vv::SurfaceRecord& s = surfaces[2 * i + k];
        s.material = &materials[i];
        // Spread over the opaque buckets the race view draws in state order.
        s.flags = uint32_t(i % 6);
        levels[i].surfaces.push_back(&s);
      }
    }
    uint32_t seed = 12345;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      vv::MeshNode& node = nodes[i];
      node.lod.entries[0] = {&levels[seed % kMaterials], 0};
      node.lod.count = 1;
      node.world.SetTranslation({float(seed >> 20) - 2048.0f, 0, float((seed >> 8) & 0xFFF)});
    }
  }
};

void BM_SubmitAndSort(benchmark::State& state) {
  const int n = int(state.range(0));
  Scene scene(n);
  const vv::ViewMaterials view;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) scene.nodes[i].Submit(scene.camera, 0, scene.queue);
    scene.queue.DrawRaceView(view);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SubmitAndSort)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SubmitOnly(benchmark::State& state) {
  const int n = int(state.range(0));
  Scene scene(n);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) scene.nodes[i].Submit(scene.camera, 0, scene.queue);
    scene.queue.Clear();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SubmitOnly)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
