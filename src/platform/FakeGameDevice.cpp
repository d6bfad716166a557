/*
 * Keeps a controller's state in plain members that a test sets and reads directly. Effects live in
 * a map keyed by handle: create adds an entry, update, start and stop change it, and release
 * erases it. These calls are counted on entry, so an attempt that fails or names an unknown handle
 * still counts.
 */
#include "platform/FakeGameDevice.h"

namespace vv::platform {

FakeGameDevice::FakeGameDevice(DeviceKind kind, int actuatorAxes, const char* name, uint8_t guidByte) {
  identity_.kind = kind;
  identity_.actuatorAxes = actuatorAxes;
  identity_.name = name;
  identity_.guid.fill(guidByte);
}

FakeGameDevice::~FakeGameDevice() {
  if (onDestroyed) onDestroyed(this);
}

// Called by `Poll`, which shapes the axes afterwards, so `raw` holds values from before the dead
// zone and saturation. Failed reads count in `polls` too.
bool FakeGameDevice::ReadRaw(DeviceState* state) {
  ++polls;
  if (!attached || readFails) return false;
  *state = raw;
  return true;
}

bool FakeGameDevice::SetAutoCenter(bool on) {
  ++deviceCalls;
  autoCenter = on;
  return true;
}

bool FakeGameDevice::SetActuators(bool on) {
  ++deviceCalls;
  actuators = on;
  return true;
}

bool FakeGameDevice::SetGain(int value) {
  ++deviceCalls;
  gain = value;
  return true;
}

int FakeGameDevice::CreateEffect(const HapticEffect& effect) {
  ++deviceCalls;
  // A failed create uses up no handle: the next success gets the number this call would have had.
  if (effectCallsFail) return -1;
  effects[nextHandle_] = Effect{effect};
  return nextHandle_++;
}

bool FakeGameDevice::UpdateEffect(int handle, const HapticEffect& effect) {
  ++deviceCalls;
  auto it = effects.find(handle);
  if (effectCallsFail || it == effects.end()) return false;
  it->second.params = effect;
  ++it->second.updates;
  return true;
}

bool FakeGameDevice::StartEffect(int handle) {
  ++deviceCalls;
  auto it = effects.find(handle);
  if (effectCallsFail || it == effects.end()) return false;
  it->second.playing = true;
  ++it->second.starts;
  return true;
}

bool FakeGameDevice::StopEffect(int handle) {
  ++deviceCalls;
  auto it = effects.find(handle);
  if (effectCallsFail || it == effects.end()) return false;
  it->second.playing = false;
  return true;
}

bool FakeGameDevice::EffectPlaying(int handle) {
  auto it = effects.find(handle);
  return it != effects.end() && it->second.playing;
}

void FakeGameDevice::ReleaseEffect(int handle) {
  ++deviceCalls;
  effects.erase(handle);
}

const FakeGameDevice::Effect* FakeGameDevice::Find(HapticShape shape) const {
  // The map runs in ascending handle order and handles are not reused, so the first match is the
  // oldest effect still held.
  for (auto& [handle, effect] : effects)
    if (effect.params.shape == shape) return &effect;
  return nullptr;
}

}  // namespace vv::platform
