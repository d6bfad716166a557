/*
 * Turns the echo presets into settings for seven chained taps. SetPreset either publishes a start
 * to each tap and switches it on, or publishes a fade-out and leaves the tap's switch alone;
 * DeactivateFinishedTaps must then be called to switch off the taps whose fade has ended.
 */
#include "audio/EchoTaps.h"

#include <algorithm>
#include <cmath>

namespace vv {

namespace {

struct EchoPreset {
  std::array<int, EchoTaps::kTapCount> delays, gains, pans;
};

// The taps as created (never heard: they start switched off) and the two
// echo presets.
constexpr EchoPreset kCreated{{59, 83, 103, 127, 149, 241, 313},
                              {100, 95, 85, 70, 50, 25, 10},
                              {40, 128, 128, 182, 128, 80, 152}};
constexpr EchoPreset kPresets[2] = {
    {{139, 263, 383, 491, 607, 709, 827}, {180, 110, 60, 50, 40, 30, 10}, {50, 68, 188, 232, 128, 40, 255}},
    {{37, 59, 73, 89, 151, 199, 311}, {150, 130, 110, 100, 70, 50, 25}, {40, 168, 78, 222, 128, 40, 222}},
};
constexpr int kCreatedDryLevel = 128;

}  // namespace

// 32000 frames at 44100 Hz, about 0.73 s, scaled to the mix rate: 48000 Hz gives 34830.
int EchoTaps::FadeFrames(int mixRate) { return int(std::lround(double(mixRate) / 44100.0 * 32000.0)); }

EchoTaps::EchoTaps(int mixRate, int minDelayFrames) : mixRate_(mixRate), minDelayFrames_(minDelayFrames) {
  const int lineFrames = mixRate * 3 / 2;
  for (int i = 0; i < kTapCount; ++i) {
    taps_[size_t(i)] = std::make_unique<EchoTap>(lineFrames, FadeFrames(mixRate));
    EchoTap::Settings s;
    s.delayFrames = DelayFrames(kCreated.delays[size_t(i)]);
    s.gain = kCreated.gains[size_t(i)];
    s.pan = kCreated.pans[size_t(i)];
    s.dryLevel = kCreatedDryLevel;
    taps_[size_t(i)]->Publish(s);
  }
}

int EchoTaps::DelayFrames(int delayMs) const {
  // The division rounds down: 139 ms at 44100 Hz is 6129 frames.
  return std::max(int(int64_t(delayMs) * mixRate_ / 1000), minDelayFrames_);
}

void EchoTaps::SetPreset(int preset, bool fadeIn) {
  if (preset == 1 || preset == 2) {
    const EchoPreset& p = kPresets[preset - 1];
    for (int i = 0; i < kTapCount; ++i) {
      EchoTap::Settings s;
      s.delayFrames = DelayFrames(p.delays[size_t(i)]);
      s.gain = p.gains[size_t(i)];
      s.pan = p.pans[size_t(i)];
      s.dryLevel = kDryLevel;
      s.fade = fadeIn ? EchoTap::Fade::kIn : EchoTap::Fade::kNone;
      EchoTap& tap = *taps_[size_t(i)];
      // Published before the switch-on, so a mixer that sees the tap active also sees this setting
      // and not an older one.
      tap.Publish(s);
      tap.SetActive(true);
    }
    return;
  }
  for (auto& tap : taps_) {
    EchoTap::Settings out = tap->Published();
    // The tap is not switched off here, because Process must keep running for the fade to end.
    out.fade = EchoTap::Fade::kOut;
    tap->Publish(out);
  }
}

void EchoTaps::DeactivateFinishedTaps() {
  for (auto& tap : taps_)
    if (tap->Finished()) {
      tap->SetActive(false);
      tap->ClearFinished();
    }
}

void EchoTaps::Process(float* block, int frames) {
  // In series: a tap's output, echo included, is the next one's input.
  for (auto& tap : taps_) tap->Process(block, frames);
}

}  // namespace vv
