/*
 * Times the box test alone: frustum and boxes are built before the loop, and each iteration tests
 * all 10000 boxes against the one frustum.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "render/CameraNode.h"
#include "render/Frustum.h"

namespace vv {
namespace {

// Culling a frame's worth of boxes scattered around a turned camera.
void BM_FrustumTestBox(benchmark::State& state) {
  FrustumBounds bounds;
  MakeFrustumFromFov(bounds, 1.2f, 0.75f, 0.5f, 150);
  Matrix4 camera;
  Matrix4::FromEuler(camera, 0.1f, 0.7f, 0);
  camera.SetTranslation({10, 2, -30});
  Frustum frustum;
  Frustum::Setup(camera, frustum, bounds);
  // The fixed seed gives every run the same boxes, so timings compare.
  std::mt19937 random(1);
  std::uniform_real_distribution<float> place(-200, 200), size(0.5f, 8);
  std::vector<Vector3> mins, maxs;
  for (int i = 0; i < 10000; ++i) {
    // Heights are scaled to within 20 of zero, a flat scene.
    const Vector3 lo{place(random), place(random) * 0.1f, place(random)};
    mins.push_back(lo);
    maxs.push_back(lo + Vector3{size(random), size(random), size(random)});
  }
  for (auto _ : state) {
    int visible = 0;
    for (size_t i = 0; i < mins.size(); ++i) visible += Frustum::TestBox(frustum, mins[i], maxs[i]);
    // Keeps the compiler from dropping the tests, whose sum is otherwise unused.
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(mins.size()));
}
BENCHMARK(BM_FrustumTestBox);

}  // namespace
}  // namespace vv
