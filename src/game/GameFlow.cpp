#include "game/GameFlow.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "app/Application.h"
#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/Timer.h"
#include "game/GameSound.h"
#include "render/Font.h"
#include "render/FontRegistry.h"
#include "render/RenderDevice.h"
#include "script/ScriptEventInterface.h"
#include "script/ScriptHost.h"
#include "script/ScriptState.h"

namespace vv {

namespace {

constexpr int32_t kStepMs = 10;

}  // namespace

GameFlow::GameFlow() {
  queue_ = MessageQueue::Acquire();
  queue_->SetGameFlow(this);
  queue_->AddListener(&GameFlow::OnGameFlowMessage, EVENTTYPE_GAMEFLOW, this);
  queue_->AddListener(&GameFlow::OnSoundMessage, EVENTTYPE_SOUND, this);
  // The scripts' view of the queue lives as long as the script state it
  // was made for; the game object goes before the script host.
  if (ScriptHost* host = ScriptHost::Instance(); host && host->State())
    events_ = new ScriptEventInterface(host->State(), *queue_);
  if (const char* env = std::getenv("VELVANE_FRAMES")) frameLimit_ = std::strtol(env, nullptr, 10);
  if (const char* env = std::getenv("VELVANE_ESCAPE_AT_FRAME")) escapeFrame_ = std::strtol(env, nullptr, 10);
}

GameFlow::~GameFlow() {
  delete events_;
  queue_->RemoveListener(&GameFlow::OnSoundMessage);
  queue_->RemoveListener(&GameFlow::OnGameFlowMessage);
  queue_->SetGameFlow(nullptr);
  MessageQueue::Release();
}

// Stand-in: reading game.ini and cars.cfg with the game rules and the cars.
void GameFlow::LoadSettingsFiles() {}

void GameFlow::OnGameFlowMessage(const Message& message, void* user) {
  auto* self = static_cast<GameFlow*>(user);
  if (message.id == EVENT_MENU_BEGIN && self->mode_ != kModeFrontEnd) {
    self->mode_ = kModeFrontEnd;
    // Stand-in: the front end's preload, which loads the menus' samples.
    if (gameSound) gameSound->LoadSampleBanks();
  }
}

void GameFlow::OnSoundMessage(const Message& message, void*) {
  if (gameSound) gameSound->HandleMessage(message);
}

// Stand-in: the front end's and the race's frames.
void GameFlow::DrawFrame(Application& application, float seconds) {
  RenderDevice* device = application.Device();
  if (!device) return;
  // A slow pulse of the clear colour shows that frames are presented.
  const uint32_t level = uint32_t(40.0f + 30.0f * std::sin(seconds * 3.0f));
  device->BeginScene(seconds);
  device->Clear(0xFF000000u | level << 8 | (level / 2), 1.0f, kClearTarget | kClearDepth);
  if (FontRegistry* fonts = FontRegistry::Instance())
    if (Font* font = fonts->Find("Medium")) font->DrawString(u"Velvane 2", 24.0f, 24.0f);
  device->EndScene();
  device->Present();
}

void GameFlow::RunMainLoop(Application& application) {
  Timer timer;
  FrameTimer frameTimer(timer);
  int32_t due = 0;
  int64_t gameMs = 0;
  Message begin;
  begin.id = EVENT_MENU_BEGIN;
  begin.SetCategory();
  queue_->Post(begin);
  InputManager* input = InputManager::Instance();
  for (;;) {
    // Minimised, the game sleeps in the pump until the window comes back.
    if (!application.PumpMessages(!application.Visible())) break;
    if (ScriptHost* host = ScriptHost::Instance(); host && host->GetState()) host->GetState()->StepGarbageCollector();
    const int32_t elapsed = frameTimer.Update();
    due += elapsed;
    if (due < kStepMs) {
      if (due < kStepMs / 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const int32_t steps = due / kStepMs;
    due -= steps * kStepMs;
    gameMs += int64_t(steps) * kStepMs;
    if (input) input->Poll();
    // Escape leaves the game as closing the window does.
    // Stand-in: the front end's pause and quit menus.
    if (KeyboardController::WasKeyPressed(platform::kVkEscape)) application.RequestQuit();
    // Stand-in: the front end's frame, which updates the sound system.
    if (mode_ == kModeFrontEnd && gameSound) gameSound->Update();
    DrawFrame(application, float(gameMs) / 1000.0f);
    queue_->Process(steps * kStepMs);
    if (input) input->EndFrame();
    ++framesRun_;
    // For tests without a keyboard: the press arrives as the keyboard hook
    // delivers one.
    if (framesRun_ == escapeFrame_) KeyboardController::KeyboardHookProc(0, {platform::kVkEscape, 0, false});
    if (frameLimit_ > 0 && framesRun_ >= frameLimit_) application.RequestQuit();
  }
  // Stand-in: the front end's release, which frees the menus' samples.
  if (mode_ == kModeFrontEnd && gameSound) gameSound->FreeSampleBanks();
}

}  // namespace vv
