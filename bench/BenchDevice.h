#pragma once

// The render devices of the benchmarks that draw, on the headless driver
// (Mesa's software renderer): the shared 640 x 480 one, made on first use,
// and devices of a benchmark's own size that live only while it runs.

#include <cstdlib>
#include <memory>

#include "render/RenderDevice.h"

namespace vv::bench {

inline std::unique_ptr<RenderDevice> MakeHeadlessDevice(int width, int height) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  auto d = std::make_unique<RenderDevice>();
  platform::DisplayInfo display;
  display.modes.push_back({width, height, 0, platform::DisplayFormat::X8R8G8B8});
  d->ReadAdapterInfo(display);
  DisplayMode mode;
  mode.width = width;
  mode.height = height;
  mode.raw = display.modes[0];
  if (!d->CreateWindowAndDevice(nullptr, "bench", mode, 0, 0, kDeviceWindowed)) std::abort();
  return d;
}

// The shared device, current again whatever device a benchmark made since.
inline RenderDevice* HeadlessDevice() {
  static RenderDevice* device = MakeHeadlessDevice(640, 480).release();
  device->MakeCurrent();
  return device;
}

}  // namespace vv::bench
