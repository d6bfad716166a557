// The race view a player sees, on a device of its own at 1024 x 768 on the
// headless driver (Mesa's software renderer): the demo loop with eight cars
// (six on a split screen, whose other players wait at the start) loaded
// from their files as the game loads them, driven two seconds from the
// start so that they are spread out, throw dust and wear their shadows,
// then held still and drawn again and again as the game draws a race
// frame: the race screen's own drawing from the game's cameras (the car
// camera the player starts with, close behind the first player's car on
// the back of the grid, the cars ahead in view), the sky, track, plants,
// cars, particles and post-processing, each view's HUD over it, presented.
// Each frame ends with the device's work finished. Everything the race
// needs is made and taken down inside the benchmark, so its figures do not
// depend on which benchmarks ran before it.
//
// Arguments: the views (1, or 4 of a split screen, with its HUDs), whether
// each pass is finished and timed on its own (the pass_<name>_us counters;
// the frame time then loses the overlap of the passes' work), and whether each view's
// race HUD is drawn over it (the in-game flow loaded, the demo's fonts; the
// allocs/frame counter counts heap allocations per frame after the first),
// and the scene detail (0 low, 2 high: the post chain's cost, the far
// batches' fades, the mip filter as the game sets it; the race's rules
// give the HUD its position, lap and damage meter). VELVANE_BENCH_SHOT=FILE
// saves the last frame as FILE with "-<views>.bmp" added. cpu_ms is the
// processor time of all the process's threads per frame.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "BenchIterations.h"
#include "AllocationCounter.h"
#include "app/DeviceConfig.h"
#include "app/PhraseTable.h"
#include "BenchDevice.h"
#include "RaceHarness.h"
#include "StepTimes.h"
#include "camera/CameraManager.h"
#include "camera/RaceViewService.h"
#include "car/Car.h"
#include "game/GameCameras.h"
#include "game/GameHud.h"
#include "game/GameInGameFlow.h"
#include "core/MessageQueue.h"
#include "game/flow/RaceData.h"
#include "game/rules/RaceRules.h"
#include "game/flow/RaceScreen.h"
#include "hud/InGameFlow.h"
#include "hud/Minimap.h"
#include "render/FontRegistry.h"
#include "platform/Gl.h"
#include "render/CameraNode.h"
#include "render/PassClock.h"
#include "render/RenderTypes.h"
#include "render/RenderQueue.h"
#include "render/TextureCache.h"
#include "world/ParticleSystem.h"
#include "world/TrackMinimap.h"

namespace {

using namespace vv;

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kFrames = 40;
constexpr int kDriveFrames = 200;   // 10 ms each
constexpr float kSceneTime = 12.5f;
constexpr int kPendingTextureBuckets = 4;   // the buckets a race's loading screen loads
constexpr int32_t kLaps = 3;
constexpr int kHudDriveFrames = 50, kHudDriveStride = 5;
constexpr int kSplitScreenCars = 6;

// The processor time of every thread of the process (the renderer's too),
// in seconds: on a busy machine a steadier measure than the wall clock.
double ProcessSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

// A participant with its car from the demo files, as the game loads it.
class LoadedPlayer : public test::ScriptedPlayer {
 public:
  using ScriptedPlayer::ScriptedPlayer;

 protected:
  void LoadCarAssets(Car& car, LoadingProgress* loading) override { Player::LoadCarAssets(car, loading); }
};

// The pass_<name>_us counters: each pass's time per frame.
void ReportPasses(benchmark::State& state, const PassClock& clock, int frames) {
  for (const auto& [pass, seconds] : clock.Totals())
    state.counters["pass_" + pass + "_us"] = seconds / double(frames) * 1e6;
}

void BM_RaceScreenFrame(benchmark::State& state) {
  const int views = int(state.range(0));
  const bool timePasses = state.range(1) != 0;
  const bool huds = state.range(2) != 0;
  const int detail = int(state.range(3));
  {
    std::unique_ptr<RenderDevice> device = bench::MakeHeadlessDevice(kWidth, kHeight);
    GameRaceView::Install<RaceViewService>();
    GameRaceView::Acquire();
    // The game's cameras: each view follows its player with the car
    // camera a race starts with.
    GameCameras::Install<CameraManager>();
    {
      // The split screen's race of four players has six cars (two computer
      // drivers); a player's race eight.
      const int cars = views > 1 ? kSplitScreenCars : 8;
      test::RaceHarness race(VELVANE_GAME_DIR "/demo.qfs", cars,
                             [cars](int32_t n) {
                               // The first player starts at the back of the grid, as the
                               // game's player does, with the others ahead in view.
                               auto player = std::make_unique<LoadedPlayer>(n);
                               player->startSlot = (n + 1) % cars;
                               // A name for the damage meter's plate, as the grid's drivers have.
                               player->wideName = std::u16string(u"Driver ") + char16_t(u'0' + n);
                               return player;
                             });
      race.record = false;
      // As the game's start: the shaders, the texture cache, post-processing
      // and the particles.
      device->LoadShaders("data/shader/shaderlib_pro.ini", "data/shader/");
      TextureCache::Acquire();
      device->GetPostProcessor();
      ParticleSystem::Acquire();
      for (int v = 1; v < views; ++v) race.session->AddViewParticipant(*race.players[size_t(v)]);
      race.session->SetViewLayout(views, kWidth, kHeight);
      GameCameras::Acquire()->CreatePlayerViews(views);
      GameRaceView::Instance()->SetViewCount(views);
      // The first player drives; on a split screen the other players wait
      // at the start while the computer drivers go, as the game's timed
      // split screen plays it.
      for (size_t n = 0; n < race.players.size(); ++n)
        if (views == 1 || n == 0 || n >= size_t(views)) race.players[n]->controller.Axis(1, 0, 1 << 30, 1.0f);
      // The HUDs as the game makes them: the in-game flow the race screen
      // loads, the demo's fonts and the game's phrases.
      if (huds) GameInGameFlow::Install<InGameFlow>();
      // The track's map in the HUD's corner, made with the track as the game
      // makes it.
      const TrackMinimapFactory savedMinimaps = trackMinimapFactory;
      if (huds) trackMinimapFactory = &Minimap::Make;
      FontRegistry* fonts = huds ? FontRegistry::Acquire() : nullptr;
      PhraseTable* phrases = huds ? PhraseTable::Acquire() : nullptr;
      if (phrases) {
        phrases->LoadLanguageList();
        phrases->Load(0);
      }
      if (fonts) {
        fonts->AddFont("Title", "data/global/Fonts/sansbold24.tga", "data/global/Fonts/sansbold24.dat", 1);
        fonts->AddFont("HUDNumbers", "data/global/Fonts/sansbold32.tga", "data/global/Fonts/sansbold32.dat", 0);
        for (const char* small : {"FontTiny", "FontMedium", "Small"})
          fonts->AddFont(small, "data/global/Fonts/sans16.tga", "data/global/Fonts/sans16.dat", 0);
      }
      // The race's rules as the game makes them: the HUD's position and lap
      // and the damage meter's names read their records.
      RaceData raceData{};
      RulesEnvironment rulesEnvironment;
      rulesEnvironment.race = &raceData;
      rulesEnvironment.queue = MessageQueue::Instance();
      RaceRules rules(rulesEnvironment);
      rules.Begin(int32_t(race.players.size()), kLaps);
      currentRules = &rules;
      // Several views are the split screen's, whose HUDs the game lays out
      // for their quarters (its bars, no dial, meter or hints).
      const int32_t savedGameMode = Player::race.gameMode;
      if (views > 1) Player::race.gameMode = GM_SPLITSCREEN;
      RaceScreen screen;
      screen.Load(*race.session, RaceScreenSetup{});
      // The HUDs' atlases wait in the texture cache as the race's do until
      // its loading screen loads them: without them it drew white boxes.
      if (TextureCache* cache = TextureCache::Instance(); cache && huds)
        for (int b = 0; b < kPendingTextureBuckets; ++b)
          for (size_t n = cache->Count(b); n > 0; --n) cache->LoadNext(b);
      race.StartRace(0);
      screen.OnRaceStart(0);
      auto* service = static_cast<RaceViewService*>(GameRaceView::Instance());
      // The scene detail as the options give it to the view renderer.
      RenderQueue::SetDetailLevel(detail);
      device->SetPostDetail(detail);
      // The texture filtering the game sets up with its window: at low
      // detail (a first start on this renderer) the nearest mip level, else
      // the dialog's default of two blended.
      device->SetRenderOption(kOptionMipFilter, detail <= 0 ? DeviceConfig::kSoftwareMipFilter : 2);
      device->SetRenderOption(kOptionTextureFilter, 1);
      device->SetRenderOption(kOptionAnisotropy, 1);
      auto clock = std::make_unique<PassClock>();
      if (timePasses) service->ViewRenderer()->passObserver = clock.get();
      auto frame = [&] {
        if (timePasses) clock->Start();
        device->Clear(0xFF000000u, 1.0f, kClearTarget | kClearDepth);
        if (timePasses) clock->PassIssued("clear");
        if (device->BeginScene(kSceneTime)) {
          // The race held still: the screen draws without a step.
          screen.Draw(0);
          if (GameInGameFlow* flow = GameInGameFlow::Instance()) flow->RenderCrashParticles();
          device->EndScene();
        }
        device->Present();
        gl::Finish();
        if (timePasses) clock->PassIssued("present");
      };
      // The HUD is drawn over the drive's last half second as the game
      // draws it each frame: the damage meter shows the car ahead only once
      // its fade-in has run in the race's time (not in a run that only checks
      // that the benchmark works). Two frames more first: textures and
      // buffers the first draws make.
      const int hudDriveFrames = huds && !bench::RunOnce() ? kHudDriveFrames : 0;
      for (int f = 0; f < kDriveFrames; ++f) {
        for (auto& p : race.players) p->controller.SetTime(race.session->raceTime);
        screen.Update(10);
        if (f >= kDriveFrames - hudDriveFrames && f % kHudDriveStride == 0) frame();
      }
      frame();
      frame();
      // The counters leave out the frames before.
      clock = std::make_unique<PassClock>();
      if (timePasses) service->ViewRenderer()->passObserver = clock.get();
      bench::StepTimes times(kFrames);
      const double processStart = ProcessSeconds();
      const unsigned long long allocations = bench::AllocationCount();
      for (auto _ : state) times.Time(state, frame);
      if (bench::kCountingAllocations)
        state.counters["allocs/frame"] = double(bench::AllocationCount() - allocations) / std::max(1, times.Steps());
      times.Report(state);
      state.counters["cpu_ms"] = (ProcessSeconds() - processStart) / std::max(1, times.Steps()) * 1e3;
      if (timePasses) ReportPasses(state, *clock, times.Steps());
      state.counters["fps"] = 1e6 / std::max(1.0, double(state.counters["mean_us"]));
      if (const char* shot = std::getenv("VELVANE_BENCH_SHOT"); shot && !timePasses)
        device->SaveScreenshot((std::string(shot) + "-" + std::to_string(views) + ".bmp").c_str());
      service->ViewRenderer()->passObserver = nullptr;
      screen.Unload();
      Player::race.gameMode = savedGameMode;
      currentRules = nullptr;
      if (fonts) FontRegistry::Release();
      if (phrases) PhraseTable::Release();
      trackMinimapFactory = savedMinimaps;
      while (GameInGameFlow::References() > 0) GameInGameFlow::Release();
      GameInGameFlow::Install(nullptr);
    }
    ParticleSystem::Release();
    TextureCache::Release();
    GameCameras::Release();
    GameCameras::Install(nullptr);
    GameRaceView::Release();
    GameRaceView::Install(nullptr);
  }
}
BENCHMARK(BM_RaceScreenFrame)
    ->Args({1, 0, 0, 2})
    ->Args({1, 0, 1, 2})
    ->Args({1, 1, 0, 2})
    ->Args({1, 0, 1, 0})
    ->Args({1, 1, 1, 0})
    ->Args({4, 0, 0, 2})
    ->Args({4, 0, 1, 2})
    ->Args({4, 1, 0, 2})
    ->Args({4, 0, 1, 0})
    ->Args({4, 1, 1, 0})
    ->Iterations(bench::Iterations(kFrames))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
