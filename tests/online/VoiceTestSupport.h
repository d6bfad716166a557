#pragma once

// What the voice tests share: the demo voice from the demo data, a voice
// heap of the network's size, and a codec fed frame by frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "TestPaths.h"
#include "core/BinnedHeap.h"
#include "core/File.h"
#include "net/NetworkPools.h"
#include "online/voice/VoiceCodec.h"
#include "online/voice/VoicePlayer.h"
#include "platform/SampleImage.h"

namespace vv::test {

inline constexpr size_t kVoiceFrame = 160;

// The demo voice's samples; empty (with a test failure) when the file is
// missing or not 8 kHz mono.
inline std::vector<int16_t> LoadDemoVoice() {
  const std::string path = std::string(VELVANE_DEMO_STAGE_DIR) + "/data/sound/voice/voicetest.wav";
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "no demo voice at " << path;
    return {};
  }
  uint8_t chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  auto sound = platform::DecodeWav(bytes.data(), bytes.size());
  if (!sound || sound->rate != 8000 || sound->channels != 1) {
    ADD_FAILURE() << "the demo voice is not 8 kHz mono";
    return {};
  }
  return sound->samples;
}

inline double FrameRms(const int16_t* frame, size_t n = kVoiceFrame) {
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += double(frame[i]) * frame[i];
  return std::sqrt(sum / double(n));
}

// Which whole frames of a signal are speech by their loudness alone.
inline std::vector<bool> SpeechFrames(const std::vector<int16_t>& samples) {
  std::vector<bool> speech;
  for (size_t at = 0; at + kVoiceFrame <= samples.size(); at += kVoiceFrame)
    speech.push_back(FrameRms(&samples[at]) > 1000.0);
  return speech;
}

struct VoiceHeap {
  VoiceHeap() { heap.Init(NetworkPools::kVoiceHeapSize); }
  BinnedHeap heap{true, true};
};

// A codec with the default talking level, over a heap of its own.
struct CodecFixture : VoiceHeap {
  CodecFixture() : codec(std::make_unique<VoiceCodec>(heap)) { codec->SetTalkingLevel(15.0f); }
  void FeedFrame(const int16_t* frame) { codec->FeedSamples(frame, kVoiceFrame); }
  void FeedFrames(const std::vector<int16_t>& samples, size_t firstFrame, size_t frames) {
    for (size_t f = firstFrame; f < firstFrame + frames; ++f) FeedFrame(&samples[f * kVoiceFrame]);
  }
  std::unique_ptr<VoiceCodec> codec;
};

}  // namespace vv::test
