/*
 * Builds repeatable input for the receive tests in three steps: Tone makes samples, Encoder turns
 * them into Speex frames, and Block puts a header in front of them. Use one Encoder for one
 * talker, because its state carries over from each frame to the next.
 */
#pragma once

// Test speech for the voice tests: a tone with a moving pitch, encoded in
// 20-byte narrowband Speex frames (quality 3), and trailing voice blocks
// built from them by hand.

#include <speex/speex.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vv::voicetest {

constexpr int kFrameSamples = 160;
constexpr size_t kFrameBytes = 20;

inline std::vector<int16_t> Tone(int frames, float amplitude = 8000.0f, int startSample = 0) {
  std::vector<int16_t> samples(size_t(frames) * kFrameSamples);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Time counts from startSample, so a later piece continues the same wave without a break.
    float t = float(startSample + int(i)) / 8000.0f;
    float pitch = 180.0f + 60.0f * std::sin(6.2831853f * 1.5f * t);
    // The two waves add up to at most 0.9 of the amplitude, so the default of 8000 stays within
    // 7200 and fits 16 bits.
    samples[i] = int16_t(amplitude * (0.6f * std::sin(6.2831853f * pitch * t) +
                                      0.3f * std::sin(6.2831853f * 2.0f * pitch * t)));
  }
  return samples;
}

// Owns the Speex state and frees it in the destructor, so pass it by reference.
class Encoder {
 public:
  Encoder() {
    state_ = speex_encoder_init(&speex_nb_mode);
    int quality = 3;
    speex_encoder_ctl(state_, SPEEX_SET_QUALITY, &quality);
    speex_bits_init(&bits_);
  }
  ~Encoder() {
    speex_bits_destroy(&bits_);
    speex_encoder_destroy(state_);
  }
  std::vector<uint8_t> Frame(const int16_t* samples) {
    float in[kFrameSamples];
    for (int i = 0; i < kFrameSamples; ++i) in[i] = samples[i];
    speex_bits_reset(&bits_);
    speex_encode(state_, in, &bits_);
    std::vector<uint8_t> out(kFrameBytes);
    int n = speex_bits_write(&bits_, reinterpret_cast<char*>(out.data()), int(kFrameBytes));
    // Keeps just the bytes Speex wrote. Block relies on this being 20, since it appends frames
    // without padding.
    out.resize(size_t(n));
    return out;
  }
  std::vector<std::vector<uint8_t>> Frames(const std::vector<int16_t>& samples) {
    std::vector<std::vector<uint8_t>> frames;
    // A last piece shorter than a frame is left out: 400 samples give two frames.
    for (size_t i = 0; i + kFrameSamples <= samples.size(); i += kFrameSamples) frames.push_back(Frame(&samples[i]));
    return frames;
  }

 private:
  void* state_ = nullptr;
  SpeexBits bits_;
};

// [first, 4 bytes LE][mask][count][20 bytes per set mask bit].
inline std::vector<uint8_t> Block(int32_t first, uint8_t mask, uint8_t count,
                                  const std::vector<std::vector<uint8_t>>& frames = {}) {
  std::vector<uint8_t> block(6);
  // The unsigned copy makes the shifts well defined for negative numbers too: -5 is stored as FB
  // FF FF FF.
  uint32_t u = uint32_t(first);
  for (int i = 0; i < 4; ++i) block[size_t(i)] = uint8_t(u >> (8 * i));
  block[4] = mask;
  block[5] = count;
  for (const auto& f : frames) block.insert(block.end(), f.begin(), f.end());
  return block;
}


}  // namespace vv::voicetest
