// The game's mix rendered offline: one second of 16, 32 and 64 looping 3-D
// channels at 44,100 Hz per iteration, so the time per iteration is the
// mixer's CPU time per second of sound; and one second of streamed music.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DemoMusic.h"
#include "audio/SoftwareEcho.h"
#include "platform/OggDecoder.h"
#include "platform/OpenAlAudio.h"
#include "platform/SampleImage.h"

namespace {

using namespace vv;
using namespace vv::platform;

constexpr int kRate = 44100;

// A second of a tone with a few harmonics, like an engine loop.
std::vector<uint8_t> EngineLoop(double hz) {
  PcmSound sound{kRate, 1, std::vector<int16_t>(kRate)};
  for (int i = 0; i < kRate; ++i) {
    const double t = double(i) / kRate;
    const double v = 0.5 * std::sin(2 * M_PI * hz * t) + 0.25 * std::sin(4 * M_PI * hz * t) +
                     0.12 * std::sin(6 * M_PI * hz * t);
    sound.samples[size_t(i)] = int16_t(v * 20000);
  }
  return EncodeWav(sound, 16);
}

// With `echo`, every channel plays on the send bus through the software
// echo's seven taps (the concert preset, faded in) and the send unit.
void MixLooping3DChannels(benchmark::State& state, bool echo) {
  const int count = int(state.range(0));
  OpenAlAudio audio;
  audio.SetOutput(kAudioOutputOffline);
  if (!audio.Init(kRate, kAudioChannelCount, 0)) {
    state.SkipWithError("no loopback device");
    return;
  }
  std::vector<AudioSample*> samples;
  for (int hz : {55, 70, 90, 110}) {
    const std::vector<uint8_t> image = EngineLoop(hz);
    samples.push_back(audio.SampleLoad(image.data(), image.size(), kAudioHw3D | kAudioLoopNormal));
  }
  SoftwareEcho software;
  AudioDspUnit* send = nullptr;
  if (echo) {
    software.Open(audio, kRate);
    software.Taps()->SetPreset(1, false);
    send = audio.DspCreate(nullptr, 400, nullptr);
    audio.DspSetActive(send, true);
  }
  std::vector<int> channels;
  for (int i = 0; i < count; ++i) {
    const int channel = audio.PlaySoundEx(kAudioFree, samples[size_t(i) % samples.size()], send, false);
    audio.SetFrequency(channel, kRate + 500 * i);
    channels.push_back(channel);
  }
  const Vector3 ears{0, 1, 0}, velocity{0, 0, 0};
  audio.ListenerSetAttributes(&ears, &velocity, {0, 0, 1}, {0, 1, 0});

  // A frame is 1/60 s: cars move, then the mix of that frame is rendered.
  constexpr int kFrames = 60;
  std::vector<float> out(2 * size_t(kRate / kFrames + 1));
  float time = 0.0f;
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame, time += 1.0f / kFrames) {
      for (int i = 0; i < count; ++i) {
        const float angle = time * 0.5f + float(i);
        const Vector3 place{40.0f * std::cos(angle), 0.0f, 40.0f * std::sin(angle)};
        const Vector3 speed{-20.0f * std::sin(angle), 0.0f, 20.0f * std::cos(angle)};
        audio.Set3DAttributes(channels[size_t(i)], &place, &speed);
      }
      audio.Update();
      const int frames = kRate / kFrames + (frame < kRate % kFrames ? 1 : 0);
      audio.Render(out.data(), frames);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("CPU time per rendered second");
}

void BM_MixLooping3DChannels(benchmark::State& state) { MixLooping3DChannels(state, false); }
BENCHMARK(BM_MixLooping3DChannels)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_MixLooping3DChannelsWithEcho(benchmark::State& state) { MixLooping3DChannels(state, true); }
BENCHMARK(BM_MixLooping3DChannelsWithEcho)->Arg(32)->Unit(benchmark::kMillisecond);

// The music's stream: one second of a demo song per iteration. The decode
// case is the pump's own work (refilling the queue with decoded frames, in
// the pieces a 1,000 ms buffer uses); the render case is the whole mix of
// one looping stream with nothing else playing, pump included.
const std::vector<uint8_t>& DemoSong() {
  static const std::vector<uint8_t> song = [] {
    std::string error;
    return demo::BuildDemoMusic(8.0, 128.0, 21, error);
  }();
  return song;
}

void BM_StreamDecodeSecond(benchmark::State& state) {
  const std::vector<uint8_t>& song = DemoSong();
  OggDecoder decoder;
  if (!decoder.Open(song.data(), song.size())) {
    state.SkipWithError("the demo song does not open");
    return;
  }
  constexpr long kPiece = kRate / 3;  // a buffer of a 1,000 ms queue
  std::vector<int16_t> pcm(size_t(kPiece) * 2);
  for (auto _ : state) {
    for (long done = 0; done < kRate;) {
      const long got = decoder.Read(pcm.data(), std::min(kPiece, kRate - done));
      if (got <= 0) {
        decoder.Seek(0);
        continue;
      }
      done += got;
    }
    benchmark::DoNotOptimize(pcm.data());
  }
}
BENCHMARK(BM_StreamDecodeSecond)->Unit(benchmark::kMillisecond);

void BM_StreamRenderSecond(benchmark::State& state) {
  OpenAlAudio audio;
  audio.SetOutput(kAudioOutputOffline);
  if (!audio.Init(kRate, kAudioChannelCount, 0)) {
    state.SkipWithError("no loopback device");
    return;
  }
  const std::vector<uint8_t>& song = DemoSong();
  AudioStream* stream = audio.StreamOpen(song.data(), song.size(), kAudioHw2D | kAudioLoopNormal);
  audio.StreamPlay(kAudioFree, stream);
  std::vector<float> out(2 * size_t(kRate));
  for (auto _ : state) {
    audio.Render(out.data(), kRate);
    benchmark::DoNotOptimize(out.data());
  }
  audio.StreamClose(stream);
}
BENCHMARK(BM_StreamRenderSecond)->Unit(benchmark::kMillisecond);

}  // namespace
