// A menu switch as the front end lives it, from the demo archive on the
// headless device: the background picture changes to one the two-slot
// cache does not hold and the garage's car to one the two model slots do
// not hold, while the frames go on. Each frame runs the backgrounds' update
// and the car loader's pump, takes the car once it is ready and draws the
// background and shows the frame, within the 1/60 s of a frame at 60 frames a second. The
// time of a switch is its longest frame: what a player sees stall.
// Argument 0 reads, decodes and fills the picture on the frame's own thread
// (the way the menus did before the worker), 1 reads on the file layer's
// worker and decodes and fills the picture whole on the frame's thread (as
// they did before the picture went to the worker), 2 reads and decodes on
// the worker and fills the picture's textures a band of rows per frame.
// The cpu_* counters split the frame of most processor time into its
// parts: on the software renderer the drawing of the full-screen picture,
// done when the frame is shown, costs about 6-7 ms of every frame that
// draws it (switch or not), and on a loaded machine the wall clock of a
// frame is a multiple of its processor time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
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

// The frame thread's own processor time: what a frame costs, without the
// time a loaded machine gives to other processes meanwhile.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_MenuSwitchLongestFrame(benchmark::State& state) {
  if (!vv::bench::MountDemoArchive(state)) return;
  vv::BackgroundFileRead::SetReadOnCaller(state.range(0) == 0);
  vv::MenuBackgroundCache::SetWholeOnCaller(state.range(0) < 2);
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
    bool settled = true;
    double longest = 0, longestPicture = 0, longestCar = 0, longestDraw = 0, longestCpu = 0;
    // The parts of the frame that costs the most processor time: what it
    // spends that time on (the frame thread's own time, which other
    // processes on a loaded machine do not stretch; with the software
    // renderer drawing on the calling thread, LP_NUM_THREADS=0, it holds
    // the drawing too).
    enum Part { kPicture, kPump, kTake, kDraw, kPresent, kParts };
    double worstParts[kParts] = {};
    // One switch to the next picture and car; its longest frame. Only a
    // counted switch adds to the figures.
    auto runSwitch = [&](bool counted) {
      backgrounds.SetBackground(pictures[next % 3]);
      cars.Load(1 + next % 3, 1 + next % 2);
      ++next;
      double worst = 0;
      bool carShown = false;
      using Clock = std::chrono::steady_clock;
      const auto seconds = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
      };
      // A switch ends once the new picture has faded in and the car is shown.
      for (int frame = 0; frame < 5000 && !(carShown && backgrounds.State() == 0); ++frame) {
        Clock::time_point at[kParts + 1];
        double cpuAt[kParts + 1];
        const auto mark = [&](int part) {
          at[part] = Clock::now();
          cpuAt[part] = ThreadCpuSeconds();
        };
        mark(kPicture);
        backgrounds.Update(16);
        mark(kPump);
        cars.Pump();
        mark(kTake);
        if (cars.GetState() == vv::MenuCarLoader::kReady) carShown = cars.Take() != nullptr;
        mark(kDraw);
        device->Begin2D();
        backgrounds.Draw(backgrounds.Alpha());
        device->End2D();
        device->Flush2D();
        // The frame is shown, as every game frame is: the renderer works
        // off what the frame queued.
        mark(kPresent);
        device->Present();
        mark(kParts);
        const double cpu = cpuAt[kParts] - cpuAt[0];
        const double took = seconds(at[0], at[kParts]);
        worst = std::max(worst, took);
        if (counted) {
          ++frames;
          if (cpu >= longestCpu)
            for (int part = 0; part < kParts; ++part) worstParts[part] = cpuAt[part + 1] - cpuAt[part];
          longestCpu = std::max(longestCpu, cpu);
          // Which part of the frame stalls: the picture's update, the car
          // or the drawing (each on the wall clock).
          longestPicture = std::max(longestPicture, seconds(at[kPicture], at[kPump]));
          longestCar = std::max(longestCar, seconds(at[kPump], at[kDraw]));
          longestDraw = std::max(longestDraw, seconds(at[kDraw], at[kParts]));
          longest = std::max(longest, took);
        }
        // The rest of the frame's 1/60 s goes to the rest of the game.
        std::this_thread::sleep_until(at[0] + std::chrono::microseconds(16667));
      }
      settled = settled && carShown && backgrounds.State() == 0;
      return worst;
    };
    // A first round draws every picture and car once, so that no
    // configuration pays for the renderer's first use of its shaders.
    for (int i = 0; i < 3; ++i) runSwitch(false);
    for (auto _ : state) {
      const double worst = runSwitch(true);
      if (!settled) state.SkipWithError("a switch did not settle");
      state.SetIterationTime(worst);
      ++switches;
    }
    state.counters["frames_per_switch"] = switches ? double(frames) / switches : 0;
    state.counters["longest_ms"] = longest * 1000;
    state.counters["cpu_ms"] = longestCpu * 1000;
    state.counters["picture_ms"] = longestPicture * 1000;
    state.counters["car_ms"] = longestCar * 1000;
    state.counters["draw_ms"] = longestDraw * 1000;
    const char* const partNames[kParts] = {"cpu_picture_ms", "cpu_pump_ms", "cpu_take_ms", "cpu_draw_ms",
                                           "cpu_present_ms"};
    for (int part = 0; part < kParts; ++part) state.counters[partNames[part]] = worstParts[part] * 1000;
    backgrounds.FreeBuffers();
  }
  // The menu cars' shared textures, as the front end lets them go at its end.
  vv::TextureCache::Instance()->ReleaseBucket(2);
  vv::TextureCache::Release();
  vv::SetCurrentRenderer(before);
  vv::BackgroundFileRead::SetReadOnCaller(false);
  vv::MenuBackgroundCache::SetWholeOnCaller(false);
  vv::MountArchive(nullptr);
}
// Three rounds of the three pictures and cars, after one round uncounted.
BENCHMARK(BM_MenuSwitchLongestFrame)->Arg(0)->Arg(1)->Arg(2)->Iterations(vv::bench::Iterations(9))->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
