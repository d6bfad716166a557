/*
 * Lets the video player run on the game's device, sound, input and settings, looking each manager
 * up on every call so that a missing one gives null, zero, false or a default.
 */
#include "gui/GameVideoHost.h"

#include <chrono>
#include <thread>

#include "app/Application.h"
#include "app/InputController.h"
#include "app/InputManager.h"
#include "app/SettingsStore.h"
#include "audio/SoundSystem.h"
#include "render/RenderDevice.h"

namespace vv {

Renderer* GameVideoHost::VideoRenderer() { return app_.Device(); }

// A sound system that is not open counts as none.
platform::AudioLibrary* GameVideoHost::VideoAudio() {
  SoundSystem* sound = SoundSystem::Instance();
  return sound && sound->IsOpen() ? &sound->Library() : nullptr;
}

void GameVideoHost::ScreenSize(int* width, int* height) {
  RenderDevice* device = app_.Device();
  *width = device ? device->BackBufferWidth() : 0;
  *height = device ? device->BackBufferHeight() : 0;
}

// The pump runs first, so a quit request raised by these very messages already gives false.
bool GameVideoHost::PumpMessages() { return app_.PumpMessages(false) && !app_.QuitRequested(); }

void GameVideoHost::PollInput() {
  if (InputManager* input = InputManager::Instance()) {
    // The last frame is closed before the new state is read; SkipPressed then asks about that
    // state.
    input->EndFrame();
    input->Poll();
  }
}

void GameVideoHost::DiscardInput() {
  if (InputManager* input = InputManager::Instance()) input->Reset();
}

bool GameVideoHost::SkipPressed() {
  InputManager* input = InputManager::Instance();
  if (!input) return false;
  for (int button : {kButtonA, kButtonStart, kButtonExtra3})
    if (input->WasActionPressed(button) || input->IsMenuButtonPressed(button)) return true;
  return false;
}

void GameVideoHost::SoundUpkeep() {
  if (SoundSystem* sound = SoundSystem::Instance(); sound && sound->IsOpen()) sound->Update();
}

int GameVideoHost::MusicVolume() {
  SettingsStore* settings = SettingsStore::Instance();
  return settings ? settings->musicVolume : 100;
}

void GameVideoHost::Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace vv
