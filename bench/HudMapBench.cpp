// The HUD's track map of one player among eight cars, drawn into the
// tests' recording renderer: the turning round form (every car placed,
// turned and faded near the rim) and the whole-track form of a split
// screen. Both count heap allocations a draw after the first. The cars'
// participants read their settings from the demo database.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "DemoArchive.h"
#include "RecordingRenderer.h"
#include "car/Car.h"
#include "core/PropertyDbFile.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "hud/Minimap.h"
#include "render/Renderer.h"

namespace {

// Keeps nothing, so that the draw's own work is what is timed.
class CountingRenderer : public vv::test::RecordingRenderer {
 public:
  void Set2DMaterial(const vv::Material*) override {}
  int AddRect(const vv::Rect2D&) override { return ++shapes; }
  int AddQuad(const vv::Vertex2D*) override { return ++shapes; }
  int shapes = 0;
};

class MapScene {
 public:
  MapScene() {
    vv::SetCurrentRenderer(&renderer_);
    for (int n = 1; n <= 8; ++n) {
      auto p = std::make_unique<vv::Player>(n);
      p->car = new vv::Car(*p, vv::CarServices{}, 0, nullptr);
      // Round the viewer, some near the rim, one wrecked.
      const float angle = float(n) * 0.8f, distance = float(n - 1) * 14.0f;
      vv::Matrix4 m = vv::Matrix4::Identity();
      m.SetRow(2, {std::sin(angle), 0.0f, std::cos(angle)});
      m.SetTranslation({distance * std::cos(angle), 0.0f, distance * std::sin(angle)});
      p->car->Body().transform = m;
      p->wrecked = n == 5;
      session_.AddParticipant(*p);
      players_.push_back(std::move(p));
    }
    map_.loaded = true;
  }
  ~MapScene() { vv::SetCurrentRenderer(nullptr); }

  void Draw(bool whole) {
    if (whole) map_.DrawWholeTrack(8, 180, 120, 120, 12);
    else map_.Draw(8, 352, 120, 120, 12, 100, *players_[0], true);
  }
  int Shapes() const { return renderer_.shapes; }

 private:
  CountingRenderer renderer_;
  // The session lets go of its participants before they end.
  std::vector<std::unique_ptr<vv::Player>> players_;
  vv::LocalRaceSession session_;
  vv::Minimap map_;
};

void BM_HudMap(benchmark::State& state) {
  const bool whole = state.range(0) != 0;
  if (!vv::bench::MountDemoArchive(state)) return;
  vv::LoadBinaryDatabase(vv::kPropertyDbPath);
  auto scene = std::make_unique<MapScene>();
  scene->Draw(whole);
  const unsigned long long allocations = vv::bench::AllocationCount();
  int64_t draws = 0;
  for (auto _ : state) {
    scene->Draw(whole);
    ++draws;
  }
  if (vv::bench::kCountingAllocations)
    state.counters["allocs/draw"] = double(vv::bench::AllocationCount() - allocations) / double(std::max<int64_t>(draws, 1));
  state.counters["shapes/draw"] = double(scene->Shapes()) / double(draws + 1);
  scene.reset();
  vv::FreePropertyDb();
  vv::MountArchive(nullptr);
}
BENCHMARK(BM_HudMap)->ArgName("whole")->Arg(0)->Arg(1);

}  // namespace
