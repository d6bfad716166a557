#pragma once

// Display modes an adapter offers, filtered and ordered as the setup dialog
// lists them.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Display.h"

namespace vv {

struct DisplayMode {
  virtual ~DisplayMode() = default;

  int width = 0;
  int height = 0;
  int colorBits = 0;           // 8, 15, 16, 24 or 32
  uint32_t multisampleMask = 0;  // bit n: n samples supported (2..16)
  int refreshCount = 0;
  int refreshRates[32] = {};   // entry 0 is always 0: the default rate
  platform::RawDisplayMode raw;
};

using DisplayModeList = std::vector<std::unique_ptr<DisplayMode>>;

// Colour bits of a display format; 0 for a format that is not offered.
int ColorBitsOf(platform::DisplayFormat format);

// Adds the adapter's modes of `format` to `modes`: modes narrower than 512 or
// lower than 384 are left out; a mode whose size and format are listed
// already adds its refresh rate (not 0) to that record. `accepts` says
// whether the adapter can run a full-screen device in the format. Returns
// the number of new records.
int EnumerateDisplayModes(const std::vector<platform::RawDisplayMode>& adapterModes, platform::DisplayFormat format,
                          const std::function<bool(platform::DisplayFormat)>& accepts, DisplayModeList& modes);

// Order of the mode list: the larger format value first, then width, then
// height, both ascending.
bool CompareDisplayModes(const DisplayMode& a, const DisplayMode& b);
void SortDisplayModes(DisplayModeList& modes);

// Depth-stencil formats of the back buffer.
enum class DepthFormat { None, D16, D15S1, D32, D24X8, D24S8, D24X4S4 };
bool HasStencil(DepthFormat format);
// First accepted of D16, D15S1 (16-bit modes only), then D32, D24X8, D24S8,
// D24X4S4, D16, D15S1.
DepthFormat ChooseDepthFormat(bool wideMode, const std::function<bool(DepthFormat)>& accepts);

}  // namespace vv
