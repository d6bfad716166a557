#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "TempDir.h"
#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "app/SettingsStore.h"

namespace vv::test {

// Runs in a fresh game folder (the action maps go to its Savegame folder),
// with the program's settings, which the devices read.
class InGameFolder : public testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    previous_ = cwd;
    ASSERT_EQ(::chdir(folder_.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_.c_str()), 0); }

  TempDir folder_;
  std::string previous_;
  Acquired<SettingsStore> settings_;
};

// An initialised input manager with its keyboard hooked into SDL's event
// queue; keys are injected as SDL events.
class InputTest : public InGameFolder {
 protected:
  void SetUp() override {
    InGameFolder::SetUp();
    manager_ = InputManager::Acquire();
    ASSERT_EQ(manager_->Init(), 1);
    keyboard_ = static_cast<KeyboardController*>(manager_->Device(0));
  }
  void TearDown() override {
    manager_->Shutdown();
    InputManager::Release();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    InGameFolder::TearDown();
  }

  static void Key(SDL_Scancode scancode, bool down, SDL_Keycode sym = 0, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  static void Press(SDL_Scancode scancode, SDL_Keycode sym = 0) {
    Key(scancode, true, sym);
    Key(scancode, false, sym);
  }
  static void Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  InputManager* manager_ = nullptr;
  KeyboardController* keyboard_ = nullptr;
};

}  // namespace vv::test
