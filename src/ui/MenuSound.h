#pragma once

// The menu sounds that widgets play (Move when a selection moves, ...). The
// sound system stands above the GUI toolkit, so start-up names the player
// here; without one the widgets stay silent.

namespace vv {

enum GuiMenuSound : int {
  kGuiSoundMove = 0,
  kGuiSoundSelect = 1,
  kGuiSoundBack = 2,
  kGuiSoundError = 3,
};

using MenuSoundPlayer = void (*)(int sound);

// Null silences the widgets.
void SetMenuSoundPlayer(MenuSoundPlayer player);
MenuSoundPlayer GetMenuSoundPlayer();
void PlayGuiMenuSound(int sound);

}  // namespace vv
