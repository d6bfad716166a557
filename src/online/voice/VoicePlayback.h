#pragma once

// The receiving half of the voice codec: trailing voice blocks from peers
// go into the rings of their remote voice players, and the output is made
// frame by frame, each remote player decoded at its own playout delay and
// the talking ones mixed at the output volume. The codec owns the output
// frame, its position and the decoder bits; this keeps the mixing scratch.

#include <speex/speex_bits.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "online/voice/SpeexVoicePlayer.h"

namespace vv {

struct VoicePlaybackSettings {
  int outputVolume = 80;  // 0-100
  VoiceJitterSettings jitter;
};

// The codec's output frame as ReadOutput moves through it.
struct VoiceOutputFrame {
  int16_t* samples = nullptr;
  int position = 0;  // the next sample handed out; the frame size: make one
  SpeexBits* decoderBits = nullptr;
};

// An output frame of its own with its decoder bits, for playing remote
// players without a codec (tests, benchmarks).
class OwnVoiceOutput {
 public:
  explicit OwnVoiceOutput(int frameSize = 160) : samples_(size_t(std::max(1, frameSize)), 0) {
    speex_bits_init(&bits_);
    frame = {samples_.data(), int(samples_.size()), &bits_};
  }
  ~OwnVoiceOutput() { speex_bits_destroy(&bits_); }
  OwnVoiceOutput(const OwnVoiceOutput&) = delete;
  OwnVoiceOutput& operator=(const OwnVoiceOutput&) = delete;

  VoiceOutputFrame frame;

 private:
  std::vector<int16_t> samples_;
  SpeexBits bits_;
};

class VoicePlayback {
 public:
  // Gain of the mix per volume step.
  static constexpr float kGainPerVolumeStep = 0.15f;
  // Codec states in which output is made: voice chat and voice mail playing.
  static constexpr int kStateVoiceChat = 2;
  static constexpr int kStateVoiceMailPlaying = 5;

  explicit VoicePlayback(int frameSize = 160);

  // A block from the peer goes to every remote voice player of that peer,
  // unless the first local voice player mutes the sender. Without a local
  // voice player nobody can be asked, and the block is stored. A block
  // that is too short for what its header claims is dropped whole.
  static void ReadVoiceBlock(std::span<VoicePlayer* const> remotes, const VoicePlayer* firstLocal,
                             const uint8_t* source, size_t length, uint32_t peerId);

  // The next output frame from every remote player that `firstLocal` (when
  // there is one) does not mute: what a muted player had on its way is
  // decoded and dropped, not heard. Its position starts again at 0.
  void MixFrame(std::span<VoicePlayer* const> remotes, int outputVolume, VoiceOutputFrame& frame,
                const VoicePlayer* firstLocal = nullptr);
  // Fills bytes of 16-bit output (an odd last byte is left) and answers
  // the bytes written. States other than voice chat and voice mail playing
  // give one frame of silence at most. mailFrame makes voice mail's next
  // output frame in that state.
  size_t ReadOutput(std::span<VoicePlayer* const> remotes, int state, const VoicePlaybackSettings& settings,
                    VoiceOutputFrame& frame, uint8_t* destination, size_t bytes,
                    const std::function<void()>& mailFrame = {}, const VoicePlayer* firstLocal = nullptr);

  int FrameSize() const { return frameSize_; }

 private:
  int frameSize_;
  std::vector<float> mix_;
  std::vector<float> decoded_;
};

}  // namespace vv
