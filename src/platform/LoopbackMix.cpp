#include "platform/LoopbackMix.h"

#include <AL/al.h>

#include <algorithm>
#include <cstring>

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
  // The limiter would bend loud mixes differently from block to block; the
  // output clips instead, as the game's mix always has.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                               ALC_MONO_SOURCES, 256, ALC_STEREO_SOURCES, 64, 0};
  context_ = alcCreateContext(device_, attributes);
  if (!context_) {
    Close();
    return false;
  }
  rate_ = rate;
  blockUsed_ = kBlockFrames;
  return true;
}

void LoopbackMix::Close() {
  if (context_) {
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
      blockUsed_ = 0;
    }
    const int take = std::min(frames, kBlockFrames - blockUsed_);
    std::memcpy(out, block_.data() + 2 * blockUsed_, sizeof(float) * 2 * size_t(take));
    blockUsed_ += take;
    out += 2 * take;
    frames -= take;
  }
}

}  // namespace vv::platform
