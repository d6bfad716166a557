#pragma once

// The render device of the benchmarks that draw: one 640 x 480 window on
// the headless driver (Mesa's software renderer), made on first use.

#include <cstdlib>

#include "render/RenderDevice.h"

namespace vv::bench {

inline RenderDevice* HeadlessDevice() {
  static RenderDevice* device = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto* d = new RenderDevice();
    platform::DisplayInfo display;
    display.modes.push_back({640, 480, 0, platform::DisplayFormat::X8R8G8B8});
    d->ReadAdapterInfo(display);
    DisplayMode mode;
    mode.width = 640;
    mode.height = 480;
    mode.raw = display.modes[0];
    if (!d->CreateWindowAndDevice(nullptr, "bench", mode, 0, 0, kDeviceWindowed)) std::abort();
    return d;
  }();
  return device;
}

}  // namespace vv::bench
