#pragma once

// What the text entry widgets' tests share: a window manager on a clock the
// test moves, a test font, the input manager whose key queue the widgets
// drain, the menu sounds played, and the script events a widget raised.

#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TestFont.h"
#include "app/InputManager.h"
#include "app/KeyboardController.h"
#include "core/Timer.h"
#include "platform/VirtualKeys.h"
#include "ui/MenuSound.h"
#include "ui/WindowClass.h"

namespace vv::test {

inline uint32_t g_textEntryClockMs = 0;
inline std::vector<int>* g_menuSounds = nullptr;

class TextEntryTest : public GuiTest {
 protected:
  void SetUp() override {
    static const TimerClock clock{0, [] { return uint64_t(g_textEntryClockMs); }};
    g_textEntryClockMs = 0;
    SetTimerClock(&clock);
    GuiTest::SetUp();
    font_ = MakeTestFont();
    manager->NewFontResource("TestFont", font_.get());
    manager->EnterMenu();
    input = InputManager::Acquire();
    g_menuSounds = &sounds;
    SetMenuSoundPlayer([](int sound) { g_menuSounds->push_back(sound); });
  }
  void TearDown() override {
    SetMenuSoundPlayer(nullptr);
    g_menuSounds = nullptr;
    GuiTest::TearDown();
    input->SetTextEntry(false);
    input->SetRepeatsText(true);
    input->ClearEvents();
    InputManager::Release();
    KeyboardController::ClearKeyTables();
    font_.reset();
    SetTimerClock(nullptr);
  }

  // Records in the key queue as the keyboard hook makes them: characters
  // (with their virtual key 0) and keys without a character.
  void Type(const std::u16string& text) {
    for (char16_t c : text) input->PushEvent({c <= 0xFF ? int32_t(c) : '?', 0, 0, int32_t(c)});
  }
  void Key(int virtualKey) { input->PushEvent({0, virtualKey, 0, 0}); }
  void Shift(bool down) {
    KeyboardController::KeyboardHookProc(
        0, {platform::kVkShift, down ? 0u : platform::kKeyFlagKeyUp | platform::kKeyFlagWasDown, false});
  }

  // Makes `global`'s script events note their names in the script list
  // `events` as they run.
  void Listen(const std::string& global, const std::vector<std::string>& names) {
    Run("events = {}");
    for (const std::string& name : names)
      Run(global + "." + name + " = function() table.insert(events, '" + name + "') end");
  }
  // The events run at the next update, joined by spaces; the list empties.
  std::string Events() {
    manager->Update();
    Push("table.concat(events, ' ')");
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    Run("events = {}");
    return text;
  }
  void AdvanceClock(uint32_t ms) {
    g_textEntryClockMs += ms;
    manager->Update();
  }

  InputManager* input = nullptr;
  std::vector<int> sounds;
  std::unique_ptr<Font> font_;
};

}  // namespace vv::test
