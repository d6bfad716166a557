#pragma once

// The volumes of the effects and of the music as two sliders over the
// paused race. They are the settings the options file keeps and the sound
// system reads every frame, so a change is heard at once. LEFT and RIGHT
// move the selected slider by 10 within 0-100 (a value set elsewhere keeps
// its remainder until it meets a bound); music turned up from nothing
// starts the race's music unless a stunt event or a song already plays.
// Back hands the focus to the pause menu. Laid out by "Settings.MenuTabs.
// SoundOptions".

#include <cstdint>

#include "hud/InGamePage.h"

namespace vv {

class SoundOptionsPage : public MenuPage {
 public:
  static constexpr int kRows = 2;
  static constexpr int32_t kStep = 10;

  SoundOptionsPage() : MenuPage("SOUNDOPTIONS") {}

  void Open() override;
  void Update() override;
  void Draw(int32_t ms) override;

  // The row's setting (0 effects, 1 music), or null without settings.
  static int32_t* Setting(int row);

  int selectedRow = 0;
  // The last frame's texts (the tests read them).
  PageTextList texts;
};

}  // namespace vv
