/*
 * Owns the devices in slots filled from the front, so indexes below count_ have a device. Poll
 * refreshes their states for the controllers that read them by index.
 */
#include "app/DirectInputSystem.h"

#include <algorithm>

namespace vv {

int DirectInputSystem::Init(const Opener& opener, ForceFeedback::Clock clock) {
  Shutdown();
  std::vector<std::unique_ptr<platform::GameDevice>> found = opener(kMaxDevices);
  for (auto& device : found) {
    // Null entries are skipped without using up a slot.
    if (!device || count_ == kMaxDevices) continue;
    Slot& slot = devices_[count_++];
    slot.device = std::move(device);
    slot.device->SetSaturation(kDeviceSaturation);
    slot.forces = std::make_unique<ForceFeedback>(slot.device.get(), clock);
    if (slot.device->HasActuators()) slot.device->SetAutoCenter(false);
  }
  return count_;
}

void DirectInputSystem::Shutdown() {
  for (Slot& slot : devices_) {
    // The effects hold a plain pointer to the device, so they must let go before the slot's reset
    // destroys it. Unused slots hold a ForceFeedback without a device, for which this does
    // nothing.
    slot.forces->Shutdown();
    slot = Slot();
  }
  count_ = 0;
}

void DirectInputSystem::Poll() {
  for (int i = 0; i < count_; ++i) {
    Slot& slot = devices_[i];
    // Saved before the read, so that comparing both states shows what changed in this poll.
    slot.previous = slot.current;
    slot.device->Poll(&slot.current);
    slot.forces->ActuatorStep();
  }
}

platform::GameDevice* DirectInputSystem::Device(int index) const {
  return index >= 0 && index < count_ ? devices_[index].device.get() : nullptr;
}

bool DirectInputSystem::Present(int index) const {
  platform::GameDevice* device = Device(index);
  return device && device->Attached();
}

void DirectInputSystem::SetDeadZone(int index, int deadZone) {
  if (platform::GameDevice* device = Device(index)) device->SetDeadZone(std::clamp(deadZone, 0, 100) * 10);
}

}  // namespace vv
