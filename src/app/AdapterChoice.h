#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/NodeList.h"
#include "render/DisplayMode.h"

namespace vv {

class RenderDevice;
struct DeviceConfig;

// One display adapter as the setup dialog and the start-up see it: what it
// offers (a copy, so that the choice can be made without a device) and what
// has been chosen on it.
struct AdapterChoice {
  RenderDevice* device = nullptr;  // null where no device stands behind it
  std::string description;
  std::array<uint8_t, 16> identifier{};
  std::vector<DisplayMode> modes;
  uint32_t capabilities = 0;
  int maxAnisotropy = 1;

  int modeIndex = 0;
  int refreshRate = 0;
  int multisample = 0;
  int anisotropy = 1;

  // The chosen mode; null when the adapter offers none.
  const DisplayMode* Mode() const;
  // The configuration's refresh rate, multisample type and anisotropy (the
  // latter lowered to the adapter's maximum), and the first mode of the
  // configuration's size and colour bits, else the first mode.
  void TakeConfig(const DeviceConfig& config);
};

using AdapterList = std::vector<AdapterChoice>;

// One choice per device, in list order, each taking the configuration.
AdapterList BuildAdapterChoices(NodeList<RenderDevice>& devices, const DeviceConfig& config);

}  // namespace vv
