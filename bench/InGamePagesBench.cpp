// One frame of the in-game flow with a page in front: the flow's update
// (menu input, the page's fade and buttons) and the page's draw (its bars
// to the renderer, its texts formatted from the rules' eight records).
// After the first frame a frame allocates nothing. No fonts are loaded, so
// the texts are laid out and formatted but not turned into glyphs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "DemoArchive.h"
#include "CarBenchSupport.h"
#include "app/InputManager.h"
#include "core/QfsManager.h"
#include "game/flow/GameFlow.h"
#include "game/race/LocalRaceSession.h"
#include "game/race/Player.h"
#include "game/rules/RaceRules.h"
#include "hud/InGameFlow.h"
#include "render/NullRenderer.h"
#include "render/Renderer.h"

namespace vv::bench {
namespace {

void BM_InGamePageFrame(benchmark::State& state) {
  if (!MountDemoArchive(state)) return;
  LoadDemoDatabase();
  InputManager::Acquire();
  GameFlow* game = GameFlow::Acquire();
  game->EnterModeUnbuilt(GameFlowState::kModeRace);
  NullRenderer renderer;
  SetCurrentRenderer(&renderer);
  unsigned long long allocations = 0;
  {
    // The players outlive the session that lists them.
    std::vector<std::unique_ptr<Player>> players;
    LocalRaceSession session;
    for (int i = 1; i <= 8; ++i) {
      players.push_back(std::make_unique<Player>(i));
      session.AddParticipant(*players.back());
    }
    session.AddViewParticipant(*players.front());
    RulesEnvironment env;
    env.race = &game->Race();
    env.queue = game->Queue();
    RaceRules rules(env);
    rules.Begin(8, 3);
    currentRules = &rules;
    for (int i = 0; i < 8; ++i) {
      auto& r = static_cast<RacePlayerRecord&>(rules.Record(i));
      r.position = i + 1;
      r.bestLap = 60000 + 1234 * i;
      r.finished = i < 5;
      r.finishTime = 200000 + 5000 * i;
      game->Race().playerInfo[i].Name[0] = char16_t(u'A' + i);
    }
    InGameFlow flow;
    flow.Load();
    flow.menuShown = true;
    flow.SetOnlineErrorText(u"The connection to the other players was lost. The race goes on without them.", true);
    flow.OpenPage(int32_t(state.range(0)));
    flow.Update(10);
    flow.DrawPages(10);
    for (auto _ : state) {
      const unsigned long long before = AllocationCount();
      flow.Update(10);
      flow.DrawPages(10);
      allocations += AllocationCount() - before;
    }
    flow.Unload();
    currentRules = nullptr;
  }
  SetCurrentRenderer(nullptr);
  GameFlow::Release();
  InputManager::Release();
  MountArchive(nullptr);
  if (kCountingAllocations) state.counters["allocations"] = double(allocations);
}
// The final results (2), the race watched (3; no camera manager, so its
// panel alone), the sound options (4), the error (9) and the quit
// question (12).
BENCHMARK(BM_InGamePageFrame)->Arg(2)->Arg(3)->Arg(4)->Arg(9)->Arg(12)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vv::bench
