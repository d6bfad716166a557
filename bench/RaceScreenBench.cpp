// The race screen's frame on the headless driver (640 x 480, Mesa's
// software renderer): the race session's frame of four cars alone, and
// with one or four views of the demo loop drawn through the race view renderer and
// presented. Reports the mean and 99th percentile of a frame.

#include <benchmark/benchmark.h>

#include "BenchDevice.h"
#include "RaceHarness.h"
#include "StepTimes.h"
#include "camera/RaceViewService.h"
#include "game/flow/RaceScreen.h"

namespace {

using namespace vv;

constexpr int kFrames = 300;

void BM_RaceScreenFrame(benchmark::State& state) {
  const int views = int(state.range(0));
  RenderDevice* device = bench::HeadlessDevice();
  GameRaceView::Install<RaceViewService>();
  GameRaceView::Acquire();
  {
    test::RaceHarness race(VELVANE_GAME_DIR "/demo.qfs", 4);
    race.record = false;
    for (int v = 1; v < views; ++v) race.session->AddViewParticipant(*race.players[size_t(v)]);
    race.session->SetViewLayout(views, 640, 480);
    for (auto& p : race.players) p->controller.Axis(1, 0, 1 << 30, 1.0f);
    RaceScreen screen;
    screen.Load(*race.session, RaceScreenSetup{});
    race.StartRace(0);
    screen.OnRaceStart(0);
    bench::StepTimes times(kFrames);
    for (auto _ : state)
      times.Time(state, [&] {
        for (auto& p : race.players) p->controller.SetTime(race.session->raceTime);
        screen.Update(10);
        if (state.range(1) == 0) return;
        device->Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
        if (device->BeginScene(0.0f)) {
          screen.Draw(10);
          device->EndScene();
        }
        device->Present();
      });
    times.Report(state);
    screen.Unload();
  }
  GameRaceView::Release();
  GameRaceView::Install(nullptr);
}
BENCHMARK(BM_RaceScreenFrame)->Args({1, 0})->Args({1, 1})->Args({4, 1})->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
