#pragma once

// The game's mix: every source of the game lives in a context on an OpenAL
// loopback device (stereo float at the mix rate, no HRTF), and the mix is
// pumped out of it in blocks of 256 frames, by the mixer thread for a real
// output or by the caller for the offline one.

#include <AL/alc.h>
#include <AL/alext.h>

#include <array>

namespace vv::platform {

class LoopbackMix {
 public:
  static constexpr int kBlockFrames = 256;

  LoopbackMix() = default;
  ~LoopbackMix() { Close(); }
  LoopbackMix(const LoopbackMix&) = delete;
  LoopbackMix& operator=(const LoopbackMix&) = delete;
  // Takes over an opened mix (its device, context and rate), closing this
  // one's first; the other is left closed.
  LoopbackMix& operator=(LoopbackMix&& other) noexcept;

  // False when the library offers no loopback device or refuses the rate.
  bool Open(int rate);
  void Close();
  bool IsOpen() const { return context_ != nullptr; }
  ALCcontext* Context() const { return context_; }
  int Rate() const { return rate_; }

  // Called before every block is rendered (streams refill there), on the
  // thread that renders.
  void SetBeforeBlock(void (*hook)(void*), void* user) {
    beforeBlock_ = hook;
    beforeBlockUser_ = user;
  }

  // Called after every block is rendered, with the block, on the thread
  // that renders (the send bus adds its block there).
  void SetAfterBlock(void (*hook)(void*, float* block, int frames), void* user) {
    afterBlock_ = hook;
    afterBlockUser_ = user;
  }

  // Interleaved stereo float frames; whole blocks are rendered and what the
  // caller did not take is handed out first next time. The blocks pass the
  // master limiter, which keeps every sample within kCeiling.
  void Render(float* out, int frames);

  // The master limiter's ceiling, just under full scale, and the time its
  // gain takes to come back (to 1/e of the way) after a loud peak.
  static constexpr float kCeiling = 0.99f;
  static constexpr float kReleaseSeconds = 0.1f;
  float LimiterGain() const { return gain_; }
  // Exactly one block into `out`, without the hooks.
  void RenderBlock(float* out) { render_(device_, out, kBlockFrames); }

 private:
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  LPALCRENDERSAMPLESSOFT render_ = nullptr;
  int rate_ = 0;
  void (*beforeBlock_)(void*) = nullptr;
  void* beforeBlockUser_ = nullptr;
  void (*afterBlock_)(void*, float*, int) = nullptr;
  void* afterBlockUser_ = nullptr;
  // A crash of many loud sounds at once would pass full scale and clip; the
  // limiter lowers the whole mix at once instead, sample by sample over the
  // rendered stream, so the same sounds give the same samples on every run.
  void Limit(float* block, int frames);

  std::array<float, 2 * kBlockFrames> block_{};
  int blockUsed_ = kBlockFrames;
  float gain_ = 1.0f;
  float release_ = 0.0f;  // share of the way back to 1 per frame
};

}  // namespace vv::platform
