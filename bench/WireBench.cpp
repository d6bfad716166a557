// The wires: one physics step of 32 active wires (their poles awake), and
// one view drawing them through the headless device.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchDevice.h"
#include "physics/RigidBody.h"
#include "render/CameraNode.h"
#include "render/Material.h"
#include "world/Wire.h"

namespace vv {
namespace {

constexpr int kWires = 32;

// Poles 20 m apart in a row, the wires hanging 6 m up between them.
struct PoleRow {
  PoleRow() {
    for (int i = 0; i <= kWires; ++i) {
      poles[i].transform.SetTranslation({20.0f * float(i), 0.0f, 30.0f});
      poles[i].flags |= kBodyEnabled;  // awake: the wires stay active
    }
    for (int i = 0; i < kWires; ++i) {
      wires.push_back(std::make_unique<Wire>());
      wires.back()->Setup({20.0f * float(i), 6.0f, 30.0f}, {20.0f * float(i + 1), 6.0f, 30.0f}, &poles[i],
                          &poles[i + 1]);
      wires.back()->Activate(Wire::kActivity);
    }
  }
  std::unique_ptr<RigidBody[]> poles = std::make_unique<RigidBody[]>(kWires + 1);
  std::vector<std::unique_ptr<Wire>> wires;
};

void BM_WireStep32Active(benchmark::State& state) {
  PoleRow row;
  for (auto _ : state) {
    for (const auto& wire : row.wires) wire->Simulate(0.01f, true);
    benchmark::DoNotOptimize(row.wires[0]->current[0]);
  }
  state.SetItemsProcessed(state.iterations() * kWires);
}
BENCHMARK(BM_WireStep32Active);

void BM_WireRenderAll32(benchmark::State& state) {
  RenderDevice& device = *bench::HeadlessDevice();
  PoleRow row;
  CameraNode camera;
  camera.world.SetTranslation({320.0f, 3.0f, -200.0f});
  MakeFrustumFromFov(camera.bounds, 1.4f, 0.75f, 0.5f, 1000.0f);
  Material material;
  device.BeginScene(0.0f);
  for (auto _ : state) Wire::RenderAll(row.wires, device, camera, material);
  device.EndScene();
  state.SetItemsProcessed(state.iterations() * kWires);
}
BENCHMARK(BM_WireRenderAll32);

}  // namespace
}  // namespace vv
