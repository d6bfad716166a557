/*
 * Renders an OpenAL Soft loopback device into memory as interleaved stereo floats. Open must
 * succeed before Render, which cuts requests of any length out of fixed-size blocks; each new
 * block passes through the before callback, the mixer, the after callback and the limiter, in that
 * order. The limiter's gain carries over from block to block, so block edges are not heard as
 * jumps in level.
 */
#include "platform/LoopbackMix.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vv::platform {

bool LoopbackMix::Open(int rate) {
  Close();
  if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return false;
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto supported =
      reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
  render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!open || !supported || !render_) return false;
  device_ = open(nullptr);
  if (!device_) return false;
  if (supported(device_, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT) != ALC_TRUE) {
    Close();
    return false;
  }
  // The library's own limiter would bend loud mixes differently from block
  // to block; the mix's own limiter (Limit) works on the whole stream.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                               ALC_MONO_SOURCES, 256, ALC_STEREO_SOURCES, 64, 0};
  // Creating the context does not make it current; Open leaves that to the caller.
  context_ = alcCreateContext(device_, attributes);
  if (!context_) {
    Close();
    return false;
  }
  rate_ = rate;
  // Marks the block as used up, so the first Render makes a new one.
  blockUsed_ = kBlockFrames;
  gain_ = 1.0f;
  release_ = 1.0f - std::exp(-1.0f / (kReleaseSeconds * float(rate)));
  return true;
}

LoopbackMix& LoopbackMix::operator=(LoopbackMix&& other) noexcept {
  if (this == &other) return *this;
  Close();
  device_ = std::exchange(other.device_, nullptr);
  context_ = std::exchange(other.context_, nullptr);
  render_ = other.render_;
  rate_ = std::exchange(other.rate_, 0);
  beforeBlock_ = std::exchange(other.beforeBlock_, nullptr);
  beforeBlockUser_ = std::exchange(other.beforeBlockUser_, nullptr);
  afterBlock_ = std::exchange(other.afterBlock_, nullptr);
  afterBlockUser_ = std::exchange(other.afterBlockUser_, nullptr);
  // The other mix's unread frames are not taken over; this one starts with a new block and full
  // gain.
  blockUsed_ = kBlockFrames;
  gain_ = 1.0f;
  release_ = other.release_;
  return *this;
}

void LoopbackMix::Close() {
  if (context_) {
    // A context must not be current while it is destroyed.
    if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    context_ = nullptr;
  }
  if (device_) {
    alcCloseDevice(device_);
    device_ = nullptr;
  }
  rate_ = 0;
}

void LoopbackMix::Render(float* out, int frames) {
  while (frames > 0) {
    if (blockUsed_ == kBlockFrames) {
      if (beforeBlock_) beforeBlock_(beforeBlockUser_);
      render_(device_, block_.data(), kBlockFrames);
      if (afterBlock_) afterBlock_(afterBlockUser_, block_.data(), kBlockFrames);
      Limit(block_.data(), kBlockFrames);
      blockUsed_ = 0;
    }
    // With 100 frames left, a request for 150 copies those 100, then renders a block and takes 50
    // from it.
    const int take = std::min(frames, kBlockFrames - blockUsed_);
    std::memcpy(out, block_.data() + 2 * blockUsed_, sizeof(float) * 2 * size_t(take));
    blockUsed_ += take;
    out += 2 * take;
    frames -= take;
  }
}

void LoopbackMix::Limit(float* block, int frames) {
  // Close enough to 1 to be 1: a quiet mix passes untouched.
  constexpr float kWhole = 0.99999f;
  for (int i = 0; i < frames; ++i) {
    float* frame = block + 2 * i;
    const float peak = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
    // A sample that is no number cannot be limited; it leaves the gain alone.
    if (peak * gain_ > kCeiling) gain_ = kCeiling / peak;
    // Both channels get the same gain, which keeps the stereo balance. A peak of twice kCeiling
    // sets the gain to 0.5 at once, so that very frame lands on the ceiling.
    if (gain_ < 1.0f) {
      frame[0] *= gain_;
      frame[1] *= gain_;
      // Closes a fixed share of the distance to 1 per frame: from 0.5, the gain is back at about
      // 0.82 after kReleaseSeconds without new peaks.
      gain_ += (1.0f - gain_) * release_;
      if (gain_ > kWhole) gain_ = 1.0f;
    }
  }
}

}  // namespace vv::platform
