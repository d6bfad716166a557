// A frame of the in-game flow over a paused race: the flow's update with a
// pad (RIGHT every tenth frame, so the selection and its page move), the
// message queue's pass, then the game's overlay list drawn into the tests'
// recording renderer with the medium font. One case with the pause menu up,
// one with the replay bar; both count heap allocations a frame after the
// first hundred frames.

#include <benchmark/benchmark.h>

#include <memory>

#include "AllocationCounter.h"
#include "MenuPad.h"
#include "RecordingRenderer.h"
#include "TestFont.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "core/Message.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/flow/GameFlow.h"
#include "hud/InGameFlow.h"
#include "render/FontRegistry.h"
#include "render/Renderer.h"

namespace {

constexpr int32_t kFrameMs = 10;

class InGameFlowScene {
 public:
  InGameFlowScene() {
    vv::SetCurrentRenderer(&renderer_);
    fonts_ = vv::FontRegistry::Acquire();
    fonts_->AddLoadedFont("FontMedium", "", vv::test::MakeTestFont().release());
    input_ = vv::InputManager::Acquire();
    auto pad = std::make_unique<vv::test::MenuPad>();
    pad_ = pad.get();
    input_->AddDevice(std::move(pad));
    game_ = vv::GameFlow::Acquire();
    game_->EnterModeUnbuilt(vv::GameFlowState::kModeRace);
    flow_.Load();
  }
  ~InGameFlowScene() {
    flow_.Unload();
    vv::GameFlow::Release();
    vv::InputManager::Release();
    vv::FontRegistry::Release();
    vv::SetCurrentRenderer(nullptr);
  }

  void Deliver(int32_t id) {
    vv::Message m;
    m.id = id;
    m.SetCategory();
    game_->Queue()->Send(m);
  }
  void Frame() {
    pad_->pressed.clear();
    if (++frame_ % 10 == 0) pad_->pressed = {vv::kButtonRight};
    flow_.Update(kFrameMs);
    game_->Queue()->Process(kFrameMs);
    renderer_.Clear();
    game_->Overlays().DrawAll(kFrameMs);
  }
  size_t Shapes() const { return renderer_.Shapes().size(); }

 private:
  vv::test::RecordingRenderer renderer_;
  vv::FontRegistry* fonts_ = nullptr;
  vv::InputManager* input_ = nullptr;
  vv::test::MenuPad* pad_ = nullptr;
  vv::GameFlow* game_ = nullptr;
  vv::InGameFlow flow_;
  int frame_ = 0;
};

void RunFrames(benchmark::State& state, InGameFlowScene& scene) {
  for (int i = 0; i < 100; ++i) scene.Frame();
  const unsigned long long before = vv::bench::AllocationCount();
  int64_t frames = 0;
  for (auto _ : state) {
    scene.Frame();
    ++frames;
  }
  if (vv::bench::kCountingAllocations && frames > 0)
    state.counters["allocs/frame"] = double(vv::bench::AllocationCount() - before) / double(frames);
  state.counters["shapes"] = double(scene.Shapes());
}

void BM_InGameFlowPauseMenuFrame(benchmark::State& state) {
  InGameFlowScene scene;
  scene.Deliver(vv::msg::kOpenInGameMenu);
  RunFrames(state, scene);
}
BENCHMARK(BM_InGameFlowPauseMenuFrame)->Unit(benchmark::kMicrosecond);

void BM_InGameFlowReplayBarFrame(benchmark::State& state) {
  InGameFlowScene scene;
  scene.Deliver(vv::msg::kReplayStart);
  RunFrames(state, scene);
}
BENCHMARK(BM_InGameFlowReplayBarFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
