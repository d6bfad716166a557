#include "audio/SoftwareEcho.h"

namespace vv {

float* SoftwareEcho::RunTap(float*, float* current, int frames, void* tap) {
  static_cast<EchoTap*>(tap)->Process(current, frames);
  return current;
}

void SoftwareEcho::Open(platform::AudioLibrary& library, int mixRate) {
  Free();
  library_ = &library;
  // No delay is shorter than the blocks the units see.
  taps_ = std::make_unique<EchoTaps>(mixRate, library.DspGetBufferLength());
  // The units stay active: a tap switched off passes the block untouched.
  for (int i = 0; i < EchoTaps::kTapCount; ++i) {
    units_[size_t(i)] = library.DspCreate(&RunTap, EchoTaps::kFirstPriority + 2 * i, &taps_->Tap(i));
    if (units_[size_t(i)]) library.DspSetActive(units_[size_t(i)], true);
  }
}

void SoftwareEcho::DeactivateFinishedTaps() {
  if (taps_) taps_->DeactivateFinishedTaps();
}

void SoftwareEcho::Free() {
  // The units go first: no callback reaches a tap once they are freed.
  for (platform::AudioDspUnit*& unit : units_) {
    if (unit && library_) library_->DspFree(unit);
    unit = nullptr;
  }
  taps_.reset();
  library_ = nullptr;
}

}  // namespace vv
