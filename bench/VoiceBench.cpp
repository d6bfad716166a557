// Voice receiving: one second of voice from 7 talking remote players, each
// frame arriving in its own block as the output is read 800 bytes at a time
// (the audio device's request). Time per iteration is CPU time per second
// of voice.
#include <benchmark/benchmark.h>
#include <speex/speex.h>

#include <cmath>
#include <memory>
#include <vector>

#include "online/voice/SpeexVoicePlayer.h"
#include "online/voice/VoicePlayback.h"

namespace {

constexpr int kPlayers = 7;
constexpr int kFramesPerSecond = 50;

// Encodes a tone of wandering pitch, 160 samples (20 ms at 8 kHz) to a frame. One encoder serves
// all the frames, because Speex carries state from each to the next.
std::vector<std::vector<uint8_t>> EncodedSpeech(int frames) {
  void* encoder = speex_encoder_init(&speex_nb_mode);
  int quality = 3;
  speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<std::vector<uint8_t>> out;
  for (int f = 0; f < frames; ++f) {
    float in[160];
    for (int i = 0; i < 160; ++i) {
      // Time runs on across frames (frame 1 starts at 160 / 8000 = 0.02 s), so the wave does not
      // jump at their borders.
      float t = float(f * 160 + i) / 8000.0f;
      in[i] = 6000.0f * std::sin(6.2831853f * (200.0f + 50.0f * std::sin(9.0f * t)) * t);
    }
    // Without this the bits of earlier frames would pile up in front of the new one.
    speex_bits_reset(&bits);
    speex_encode(encoder, in, &bits);
    std::vector<uint8_t> frame(20);
    speex_bits_write(&bits, reinterpret_cast<char*>(frame.data()), 20);
    out.push_back(frame);
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  return out;
}

void BM_VoiceReadOutputSevenTalkers(benchmark::State& state) {
  const auto speech = EncodedSpeech(kFramesPerSecond);
  std::vector<std::unique_ptr<vv::SpeexVoicePlayer>> players;
  std::vector<vv::VoicePlayer*> remotes;
  for (int p = 0; p < kPlayers; ++p) {
    players.push_back(std::make_unique<vv::SpeexVoicePlayer>(uint64_t(p + 1), -1, false));
    players.back()->peerId = uint32_t(p + 1);
    players.back()->Ring().Allocate();
    // Borrowed pointers: players owns the objects and has to outlive this list.
    remotes.push_back(players.back().get());
  }
  vv::VoicePlayback playback;
  vv::OwnVoiceOutput output;
  uint8_t out[800];
  // Runs on across iterations while the same 50 encoded frames repeat, so frame numbers keep
  // rising.
  int32_t nextFrame = 1000;
  int64_t talkingFrames = 0;
  for (auto _ : state) {
    // 20 requests of 400 samples: 8000 samples, 50 frames, one second.
    int sent = 0;
    for (int request = 0; request < 20; ++request) {
      // A request covers 2.5 frames, and the integer division alternates 2 and 3: due goes 2, 5,
      // 7, 10 and reaches 50 at the last request.
      int due = (request + 1) * kFramesPerSecond / 20;
      for (; sent < due; ++sent, ++nextFrame) {
        // The frame number goes low byte first (1000 is 232, 3, 0, 0), then two bytes of 1, then
        // the 20 speech bytes from offset 6.
        uint8_t block[26] = {uint8_t(nextFrame), uint8_t(nextFrame >> 8), uint8_t(nextFrame >> 16),
                             uint8_t(nextFrame >> 24), 1, 1};
        std::copy(speech[size_t(sent)].begin(), speech[size_t(sent)].end(), block + 6);
        for (int p = 0; p < kPlayers; ++p) vv::VoicePlayback::ReadVoiceBlock(remotes, nullptr, block, 26, uint32_t(p + 1));
      }
      benchmark::DoNotOptimize(
          playback.ReadOutput(remotes, vv::VoicePlayback::kStateVoiceChat, {}, output.frame, out, sizeof out));
      for (auto* r : remotes) talkingFrames += r->talking;
    }
  }
  // Averages the talking flag over 20 requests times 7 players, 140 samples per iteration.
  state.counters["talking"] = benchmark::Counter(double(talkingFrames) / double(20 * kPlayers * state.iterations()));
}
BENCHMARK(BM_VoiceReadOutputSevenTalkers)->Unit(benchmark::kMillisecond);

}  // namespace
