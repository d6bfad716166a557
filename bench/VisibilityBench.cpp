#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "DemoVisibility.h"
#include "render/CameraNode.h"
#include "world/TrackBatch.h"
#include "world/TrackScene.h"
#include "world/Visibility.h"

namespace vv {
namespace {

// The demo loop's visibility files (demo/tracks/demo1.lua) read into a
// scene, a batch on every leaf, and 1,000 car-sized objects spread along
// the road in the grid.
struct LoopScene {
  LoopScene() {
    std::ifstream in(VELVANE_DEMO_SOURCE_DIR "tracks/demo1.lua", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    demo::DemoTrackSource source;
    std::string error;
    std::vector<demo::DemoTrackFile> files;
    if (!demo::ParseDemoTrackSource(text.str(), source, error) || !demo::BuildDemoTrack(source, track, error) ||
        !demo::WriteDemoVisibilityFiles(track, files, error))
      throw std::runtime_error(error);
    for (const demo::DemoTrackFile& f : files) {
      if (f.first == "geometry/track_bvh.gen") tree = f.second;
      else set = f.second;
    }
    scene->tree.Parse(tree.data(), tree.size(), error);
    batches.resize(scene->tree.leaves.size());
    for (size_t i = 0; i < batches.size(); ++i) scene->tree.leaves[i].drawable = &batches[i];
    std::mt19937 random(4);
    std::uniform_real_distribution<float> along(0, track.length), across(-6, 6);
    for (int i = 0; i < 1000; ++i) {
      objects.push_back(std::make_unique<SceneNode>());
      Vector3 right;
      const Vector3 at = track.CentreAt(along(random), &right) + right * across(random);
      objects.back()->local.SetTranslation(at + Vector3{0, 0.7f, 0});
      objects.back()->world = objects.back()->local;
      objects.back()->radius = 2.5f;
      scene->Insert(*objects.back(), 0);
    }
    // Views every 20 m round the loop, 2 m up, looking along the road.
    for (float s = 0; s < track.length; s += 20) {
      Vector3 right;
      const Vector3 at = track.CentreAt(s, &right) + Vector3{0, 2, 0};
      auto camera = std::make_unique<CameraNode>();
      camera->world.SetRow(0, right);
      camera->world.SetRow(2, {-right.z, 0, right.x});
      camera->world.SetTranslation(at);
      MakeFrustumFromFov(camera->bounds, 1.4f, 0.75f, 0.5f, 1000);
      cameras.push_back(std::move(camera));
    }
  }
  void UseSet(bool use) {
    std::string error;
    if (use) scene->visibleSet.Parse(set.data(), set.size(), error);
    else scene->visibleSet.Clear();
  }

  demo::DemoTrack track;
  std::vector<uint8_t> tree, set;
  std::unique_ptr<TrackScene> scene = std::make_unique<TrackScene>();
  std::vector<TrackBatch> batches;
  std::vector<std::unique_ptr<SceneNode>> objects;
  std::vector<std::unique_ptr<CameraNode>> cameras;
};

// Kept to the end of the run: the scene's nodes outlive the program-wide
// moved list.
LoopScene& Loop() {
  static LoopScene* loop = new LoopScene;
  return *loop;
}

// A whole view's culling from each place round the loop in turn, with the
// loop's set (arg 1: decoded whenever the view's cell changes) or without;
// items are views.
void BM_DemoLoopCullBatches(benchmark::State& state) {
  LoopScene& loop = Loop();
  loop.UseSet(state.range(0) != 0);
  VisibleList list;
  size_t views = 0, visible = 0;
  for (auto _ : state) {
    for (const auto& camera : loop.cameras) {
      list.Reset();
      CullBatches(*camera, *loop.scene, list, 500);
      visible += list.Count();
    }
    views += loop.cameras.size();
  }
  state.SetItemsProcessed(int64_t(views));
  state.counters["visible"] = double(visible) / double(views);
  state.counters["decodes"] = double(loop.scene->visibleSet.decodes) / double(views);
}
BENCHMARK(BM_DemoLoopCullBatches)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Decoding every cell of the loop's set.
void BM_DemoLoopDecodeCell(benchmark::State& state) {
  LoopScene& loop = Loop();
  loop.UseSet(true);
  const PotentiallyVisibleSet& set = loop.scene->visibleSet;
  std::vector<uint8_t> bitmap(set.BitCount() / 8);
  for (auto _ : state) {
    for (uint32_t cell = 0; cell < set.CellCount(); ++cell) {
      std::fill(bitmap.begin(), bitmap.end(), 0);
      set.DecodeCell(cell, bitmap.data());
    }
    benchmark::DoNotOptimize(bitmap.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * set.CellCount());
}
BENCHMARK(BM_DemoLoopDecodeCell);

// 1,000 objects moving 0.5 m along x each frame: listed by the transform
// walk, re-filed once, their cells' boxes refreshed.
void BM_SceneGridRefile(benchmark::State& state) {
  LoopScene& loop = Loop();
  float step = 0.5f;
  for (auto _ : state) {
    for (auto& o : loop.objects) {
      Vector3 p = o->local.Translation();
      p.x += step;
      o->local.SetTranslation(p);
      SceneNode::UpdateWorldTransforms(*o);
    }
    loop.scene->UpdateDirty();
    loop.scene->grid.RefreshBoxes();
    step = -step;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(loop.objects.size()));
}
BENCHMARK(BM_SceneGridRefile);

}  // namespace
}  // namespace vv
