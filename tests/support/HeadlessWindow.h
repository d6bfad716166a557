#pragma once

// Opens a render device's window of the given size on the headless driver
// (the tests' SDL_VIDEODRIVER), 32-bit colour, windowed: false when it
// cannot be made.

#include "platform/Display.h"
#include "render/DisplayMode.h"
#include "render/RenderDevice.h"

namespace vv::test {

inline bool OpenHeadlessWindow(RenderDevice& device, int width, int height) {
  platform::DisplayInfo display;
  display.name = "test";
  display.modes.push_back({width, height, 60, platform::DisplayFormat::X8R8G8B8});
  device.ReadAdapterInfo(display);
  DisplayMode mode;
  mode.width = width;
  mode.height = height;
  mode.colorBits = 32;
  mode.raw = display.modes[0];
  return device.CreateWindowAndDevice(nullptr, "test", mode, 0, 0, kDeviceWindowed) != nullptr;
}

}  // namespace vv::test
