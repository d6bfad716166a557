/*
 * Keeps one player pointer for the whole program and passes each widget sound to it when set.
 */
#include "ui/MenuSound.h"

namespace vv {

namespace {

MenuSoundPlayer g_player = nullptr;

}  // namespace

void SetMenuSoundPlayer(MenuSoundPlayer player) { g_player = player; }

MenuSoundPlayer GetMenuSoundPlayer() { return g_player; }

void PlayGuiMenuSound(int sound) {
  if (g_player) g_player(sound);
}

}  // namespace vv
