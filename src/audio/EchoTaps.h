#pragma once

// The software echo's seven taps, run in order on the send bus's block:
// created silent and switched off, started with one of two echo presets,
// faded out when the listener leaves the echo zones. Game thread:
// `SetPreset`, `DeactivateFinishedTaps`; mixer thread: `Process`.

#include <array>
#include <memory>

#include "audio/EchoTap.h"

namespace vv {

class EchoTaps {
 public:
  static constexpr int kTapCount = 7;
  static constexpr int kDryLevel = 240;  // dry level of a running preset
  // The DSP priority of tap 0; the others follow in steps of 2.
  static constexpr int kFirstPriority = 320;

  // `minDelayFrames` is the mixer's block length: no delay is shorter.
  EchoTaps(int mixRate, int minDelayFrames);

  // Fade length T in sample frames at a mix rate.
  static int FadeFrames(int mixRate);
  int MixRate() const { return mixRate_; }

  // Preset 1 or 2 starts every tap with the preset's delays, gains and
  // pans (fading in when asked); any other value fades the taps out.
  void SetPreset(int preset, bool fadeIn);
  // Switches off every tap whose fade-out has ended.
  void DeactivateFinishedTaps();

  // Mixer thread: the taps in priority order on an interleaved stereo
  // float block.
  void Process(float* block, int frames);

  const EchoTap& Tap(int index) const { return *taps_[size_t(index)]; }
  EchoTap& Tap(int index) { return *taps_[size_t(index)]; }
  int DelayFrames(int delayMs) const;

 private:
  int mixRate_;
  int minDelayFrames_;
  std::array<std::unique_ptr<EchoTap>, kTapCount> taps_;
};

}  // namespace vv
