/*
 * Brings up SDL video and copies what SDL reports about each display into plain structures.
 * QueryDisplays starts video itself through InitVideo, then passes each SDL mode through the two
 * FromSdl conversions and drops modes it cannot describe. If video cannot start, the list is
 * empty.
 */
#include "platform/Display.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace vv::platform {

namespace {

// Channel order and alpha are ignored: only the bits per channel pick the layout, so BGR565 and
// RGB565 both become R5G6B5.
DisplayFormat FromSdl(Uint32 format) {
  switch (format) {
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_BGR888:
    case SDL_PIXELFORMAT_ARGB8888:
    case SDL_PIXELFORMAT_ABGR8888:
    case SDL_PIXELFORMAT_RGBA8888:
    case SDL_PIXELFORMAT_BGRA8888:
      return DisplayFormat::X8R8G8B8;
    case SDL_PIXELFORMAT_RGB24:
    case SDL_PIXELFORMAT_BGR24:
      return DisplayFormat::R8G8B8;
    case SDL_PIXELFORMAT_RGB565:
    case SDL_PIXELFORMAT_BGR565:
      return DisplayFormat::R5G6B5;
    case SDL_PIXELFORMAT_RGB555:
    case SDL_PIXELFORMAT_BGR555:
      return DisplayFormat::X1R5G5B5;
    case SDL_PIXELFORMAT_RGB332:
      return DisplayFormat::R3G3B2;
    default:
      return DisplayFormat::Unknown;
  }
}

RawDisplayMode FromSdl(const SDL_DisplayMode& m) {
  return RawDisplayMode{m.w, m.h, m.refresh_rate, FromSdl(m.format)};
}

}  // namespace

bool InitVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  // No window system: without a driver chosen by the user, draw headless.
  if (std::getenv("SDL_VIDEODRIVER")) return false;
  // SDL's error text belongs to the failed start, so it is printed before further SDL calls can
  // replace it.
  std::fprintf(stderr, "video: %s; drawing without a window\n", SDL_GetError());
  // The hint is read when the subsystem starts, so it has to be set before the second attempt.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

std::vector<DisplayInfo> QueryDisplays() {
  std::vector<DisplayInfo> out;
  if (!InitVideo()) return out;
  int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    DisplayInfo info;
    info.index = i;
    const char* name = SDL_GetDisplayName(i);
    info.name = name ? name : "display";
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(i, &m) == 0) info.desktop = FromSdl(m);
    // This also covers a failed desktop query, which leaves the size at 0; the width test below
    // then keeps that desktop out of the mode list.
    if (info.desktop.format == DisplayFormat::Unknown) info.desktop.format = DisplayFormat::X8R8G8B8;
    int modes = SDL_GetNumDisplayModes(i);
    for (int j = 0; j < modes; ++j) {
      if (SDL_GetDisplayMode(i, j, &m) != 0) continue;
      RawDisplayMode raw = FromSdl(m);
      if (raw.width > 0 && raw.height > 0 && raw.format != DisplayFormat::Unknown) info.modes.push_back(raw);
    }
    if (info.modes.empty() && info.desktop.width > 0) info.modes.push_back(info.desktop);
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace vv::platform
