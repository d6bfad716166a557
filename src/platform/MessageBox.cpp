/*
 * Judges from environment variables alone, without asking SDL, whether a window can appear; SDL's
 * two headless drivers count as no display even when DISPLAY is set.
 */
#include "platform/MessageBox.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace vv::platform {

bool HasDisplay() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) return false;
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

void ShowErrorBox(const char* caption, const char* message) {
  if (!HasDisplay()) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, message, nullptr);
}

}  // namespace vv::platform
