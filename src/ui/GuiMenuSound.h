#pragma once

// The menu sounds the widgets play (Move, Select, Back, Error ...). The
// sound system sits above the GUI toolkit, so start-up installs the player
// here; while none is installed the widgets are silent.

namespace vv {

enum GuiMenuSoundId : int {
  kGuiSoundMove = 0,
  kGuiSoundSelect = 1,
  kGuiSoundBack = 2,
  kGuiSoundError = 3,
};

using GuiMenuSoundPlayer = void (*)(int sound);

// The installed player (null: none).
inline GuiMenuSoundPlayer guiMenuSoundPlayer = nullptr;

inline void PlayGuiMenuSound(int sound) {
  if (guiMenuSoundPlayer) guiMenuSoundPlayer(sound);
}

}  // namespace vv
