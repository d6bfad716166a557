#pragma once

// A game controller that exists only in memory: tests set its axes and
// buttons and read back what the input code did to it (properties, effects
// and how often each was touched).

#include <functional>
#include <map>

#include "platform/GameDevice.h"

namespace vv::platform {

class FakeGameDevice final : public GameDevice {
 public:
  struct Effect {
    HapticEffect params;
    bool playing = false;
    int starts = 0;
    int updates = 0;
  };

  explicit FakeGameDevice(DeviceKind kind = DeviceKind::kGamepad, int actuatorAxes = 0,
                          const char* name = "Fake pad", uint8_t guidByte = 1);
  ~FakeGameDevice() override;

  bool Attached() const override { return attached; }
  bool SetAutoCenter(bool on) override;
  bool SetActuators(bool on) override;
  bool SetGain(int value) override;
  int CreateEffect(const HapticEffect& effect) override;
  bool UpdateEffect(int handle, const HapticEffect& effect) override;
  bool StartEffect(int handle) override;
  bool StopEffect(int handle) override;
  bool EffectPlaying(int handle) override;
  void ReleaseEffect(int handle) override;
  std::vector<DefaultAssignment> DefaultAssignments() override { return defaults; }

  // The effect of that shape (the first one), or null.
  const Effect* Find(HapticShape shape) const;
  // Every call that changed an effect or a property of the device.
  int DeviceCalls() const { return deviceCalls; }

  DeviceState raw;  // what the next poll reads
  bool attached = true;
  bool readFails = false;
  bool autoCenter = false;
  bool actuators = true;
  int gain = 10000;
  bool effectCallsFail = false;
  std::vector<DefaultAssignment> defaults;
  std::map<int, Effect> effects;
  int deviceCalls = 0;
  int polls = 0;
  // Told when the device goes (a list of live pads forgets it).
  std::function<void(FakeGameDevice*)> onDestroyed;

 protected:
  bool ReadRaw(DeviceState* state) override;

 private:
  int nextHandle_ = 0;
};

}  // namespace vv::platform
