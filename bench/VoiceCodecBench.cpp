// The sending side of voice chat: one second of the demo voice through the
// capture (preprocessor, talking decision, encoder into the send ring),
// with a voice block written for one peer every frame, as the transport
// would. The figure is the CPU time a second of speech costs the tick.
#include <benchmark/benchmark.h>

#include "DemoVoice.h"
#include "core/BinnedHeap.h"
#include "net/NetworkPools.h"
#include "online/voice/VoiceCodec.h"
#include "online/voice/VoicePlayer.h"

namespace {

void BM_VoiceCodecSecondOfSpeech(benchmark::State& state) {
  const vv::platform::PcmSound voice = vv::demo::BuildDemoVoice();
  vv::BinnedHeap heap(true, true);
  heap.Init(vv::NetworkPools::kVoiceHeapSize);
  vv::VoiceCodec codec(heap);
  codec.SetTalkingLevel(15.0f);
  vv::VoicePlayer peer(2, -1, false);
  peer.peerId = 2;
  codec.AddRemotePlayer(&peer);
  constexpr size_t kFrame = 160, kSecond = 8000;
  const size_t seconds = voice.samples.size() / kSecond;
  size_t second = 0;
  unsigned char block[256];
  for (auto _ : state) {
    const int16_t* samples = voice.samples.data() + (second++ % seconds) * kSecond;
    for (size_t at = 0; at < kSecond; at += kFrame) {
      codec.FeedSamples(samples + at, kFrame);
      benchmark::DoNotOptimize(codec.WriteVoiceBlock(block, sizeof block, 2));
    }
  }
  codec.RemoveRemotePlayer(&peer);
  state.SetLabel("one second of voice per iteration");
}
BENCHMARK(BM_VoiceCodecSecondOfSpeech)->Unit(benchmark::kMicrosecond);

}  // namespace
