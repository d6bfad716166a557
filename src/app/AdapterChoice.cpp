/*
 * Gathers what each render device offers into plain records and then lays one configuration over
 * each of them.
 */
#include "app/AdapterChoice.h"

#include <algorithm>

#include "app/DeviceConfig.h"
#include "render/RenderDevice.h"

namespace vv {

const DisplayMode* AdapterChoice::Mode() const {
  if (modes.empty()) return nullptr;
  // Clamped on each read, so an index that no longer fits still gives an entry: with 3 modes, 7
  // reads the last.
  return &modes[size_t(std::clamp(modeIndex, 0, int(modes.size()) - 1))];
}

void AdapterChoice::TakeConfig(const DeviceConfig& config) {
  refreshRate = config.refreshRate;
  multisample = config.multisample;
  anisotropy = std::min(config.anisotropy, maxAnisotropy);
  modeIndex = 0;
  for (size_t i = 0; i < modes.size(); ++i) {
    const DisplayMode& m = modes[i];
    if (m.width == config.width && m.height == config.height && m.colorBits == config.colorBits) {
      modeIndex = int(i);
      break;
    }
  }
}

AdapterList BuildAdapterChoices(NodeList<RenderDevice>& devices, const DeviceConfig& config) {
  AdapterList list;
  for (RenderDevice* device : devices) {
    AdapterChoice a;
    a.device = device;
    a.description = device->GetAdapterName();
    std::copy(device->Identifier(), device->Identifier() + 16, a.identifier.begin());
    for (const auto& m : device->Modes()) a.modes.push_back(*m);
    a.capabilities = device->GetDeviceInfo()->flags;
    // Set before TakeConfig, which lowers the configured anisotropy to it: 16 wanted on a device
    // reporting 0 gives 1, not 0.
    a.maxAnisotropy = std::max(1, device->GetDeviceInfo()->maxAnisotropy);
    a.TakeConfig(config);
    list.push_back(std::move(a));
  }
  return list;
}

}  // namespace vv
