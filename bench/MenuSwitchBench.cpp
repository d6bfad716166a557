// A menu switch as the front end lives it, from the demo archive on the
// headless device: the background picture changes to one the two-slot
// cache does not hold and the garage's car to one the two model slots do
// not hold, while the frames go on. Each frame runs the backgrounds' update
// and the car loader's pump, takes the car once it is ready and draws the
// background, within the 1/60 s of a frame at 60 frames a second. The
// time of a switch is its longest frame: what a player sees stall.
// Argument 0 reads the files on the frame's own thread (the way the menus
// read before the worker), 1 on the file layer's worker.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "BenchIterations.h"
#include "BenchDevice.h"
#include "DemoArchive.h"
#include "core/BackgroundFileRead.h"
#include "core/QfsManager.h"
#include "gui/MenuBackgrounds.h"
#include "gui/MenuCarLoader.h"
#include "render/Renderer.h"
#include "render/TextureCache.h"

namespace {

void BM_MenuSwitchLongestFrame(benchmark::State& state) {
  if (!vv::bench::MountDemoArchive(state)) return;
  const bool onWorker = state.range(0) != 0;
  vv::BackgroundFileRead::SetReadOnCaller(!onWorker);
  vv::RenderDevice* device = vv::bench::HeadlessDevice();
  vv::Renderer* before = vv::CurrentRenderer();
  vv::SetCurrentRenderer(device);
  vv::TextureCache::Acquire();
  {
    vv::MenuBackgrounds backgrounds(device, [] { return -1; });
    backgrounds.AllocateBuffers();
    vv::MenuCarLoader cars(vv::MenuCarLoader::kModelBufferBytes, vv::MenuCarLoader::kSkinBufferBytes);
    const char* const pictures[] = {"data/menu/backgrounds/options.tga", "data/menu/backgrounds/race.tga",
                                    "data/menu/backgrounds/garage.tga"};
    int next = 0, frames = 0, switches = 0;
    double longest = 0;
    for (auto _ : state) {
      backgrounds.SetBackground(pictures[next % 3]);
      cars.Load(1 + next % 3, 1 + next % 2);
      ++next;
      double worst = 0;
      bool carShown = false;
      // A switch ends once the new picture has faded in and the car is shown.
      for (int frame = 0; frame < 5000 && !(carShown && backgrounds.State() == 0); ++frame) {
        const auto start = std::chrono::steady_clock::now();
        backgrounds.Update(16);
        cars.Pump();
        if (cars.GetState() == vv::MenuCarLoader::kReady) carShown = cars.Take() != nullptr;
        device->Begin2D();
        backgrounds.Draw(backgrounds.Alpha());
        device->End2D();
        device->Flush2D();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        ++frames;
        // The rest of the frame's 1/60 s goes to the rest of the game.
        std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
      }
      if (!carShown || backgrounds.State() != 0) state.SkipWithError("a switch did not settle");
      state.SetIterationTime(worst);
      longest = std::max(longest, worst);
      ++switches;
    }
    state.counters["frames_per_switch"] = switches ? double(frames) / switches : 0;
    state.counters["longest_ms"] = longest * 1000;
    backgrounds.FreeBuffers();
  }
  // The menu cars' shared textures, as the front end lets them go at its end.
  vv::TextureCache::Instance()->ReleaseBucket(2);
  vv::TextureCache::Release();
  vv::SetCurrentRenderer(before);
  vv::BackgroundFileRead::SetReadOnCaller(false);
  vv::MountArchive(nullptr);
}
// Three rounds of the three pictures and cars.
BENCHMARK(BM_MenuSwitchLongestFrame)->Arg(0)->Arg(1)->Iterations(vv::bench::Iterations(9))->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
