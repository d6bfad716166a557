#pragma once

// The game controllers behind the input devices: up to four of them, each
// with its state of this poll and the one before, its response curve and
// its force-feedback effects. Without any controller (or when the
// controller library cannot be started) there is simply no device.

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/ForceFeedback.h"
#include "app/ResponseCurve.h"
#include "platform/GameDevice.h"

namespace vv {

class DirectInputSystem {
 public:
  // One per split-screen player.
  static constexpr int kMaxDevices = 4;
  // Axis saturation the devices are given (beyond the 10000 of the range:
  // the full range).
  static constexpr int kDeviceSaturation = 95000;

  using Opener = std::function<std::vector<std::unique_ptr<platform::GameDevice>>(int limit)>;

  DirectInputSystem() = default;
  ~DirectInputSystem() { Shutdown(); }
  DirectInputSystem(const DirectInputSystem&) = delete;
  DirectInputSystem& operator=(const DirectInputSystem&) = delete;

  // Takes the first four devices the opener finds and prepares them: the
  // device's own centring off, the axis saturation set. Returns how many.
  int Init(const Opener& opener = platform::OpenGameDevices, ForceFeedback::Clock clock = {});
  // Gain back to 100 %, effects released, devices closed.
  void Shutdown();
  // Reads every device: the state before becomes the previous one. A device
  // that cannot be read keeps its state, with no edges.
  void Poll();

  int DeviceCount() const { return count_; }
  // The device at that index, or null.
  platform::GameDevice* Device(int index) const;
  // Whether the device is there and attached.
  bool Present(int index) const;
  const platform::DeviceState& State(int index) const { return devices_[Clamp(index)].current; }
  const platform::DeviceState& PreviousState(int index) const { return devices_[Clamp(index)].previous; }
  ResponseCurve& Curve(int index) { return devices_[Clamp(index)].curve; }
  ForceFeedback& Forces(int index) { return *devices_[Clamp(index)].forces; }
  // The map's dead zone (0-100) as the device's (0-1000 of 10000).
  void SetDeadZone(int index, int deadZone);

 private:
  struct Slot {
    std::unique_ptr<platform::GameDevice> device;
    platform::DeviceState current;
    platform::DeviceState previous;
    ResponseCurve curve;
    std::unique_ptr<ForceFeedback> forces = std::make_unique<ForceFeedback>();
  };
  static int Clamp(int index) { return index > 0 && index < kMaxDevices ? index : 0; }

  std::array<Slot, kMaxDevices> devices_;
  int count_ = 0;
};

}  // namespace vv
