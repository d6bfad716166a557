#pragma once

#include <array>
#include <memory>

#include "audio/EchoEffect.h"
#include "audio/EchoTaps.h"

namespace vv {

// The echo as the library runs it: each tap an effect unit of the send bus
// (priorities 320, 322 ... 332, before the effect send unit at 400), its
// callback the tap's own processing on the mixer thread.
class SoftwareEcho : public EchoEffect {
 public:
  ~SoftwareEcho() override { Free(); }
  void Open(platform::AudioLibrary& library, int mixRate) override;
  void DeactivateFinishedTaps() override;
  void Free() override;
  EchoTaps* Taps() override { return taps_.get(); }

 private:
  static float* RunTap(float* original, float* current, int frames, void* tap);

  platform::AudioLibrary* library_ = nullptr;
  std::unique_ptr<EchoTaps> taps_;
  std::array<platform::AudioDspUnit*, EchoTaps::kTapCount> units_{};
};

}  // namespace vv
