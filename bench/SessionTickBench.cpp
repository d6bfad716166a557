// The network tick of a three-machine LAN session in one process on
// 127.0.0.1, carrying a race's traffic (tests/net/RacingSessions.h):
// car-state streams, replication deltas and the dispatcher's turns, driven
// on the race clock and delivered. After warm-up no tick may allocate from
// the general heap (the receive threads included); the time is that of one
// machine's tick.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

#include "BenchIterations.h"
#include "AllocationCounter.h"
#include "RacingSessions.h"
#include "net/transport/TransportServices.h"
#include "online/voice/SpeexVoicePlayer.h"
#include "online/voice/VoiceCodec.h"

namespace {

using vv::bench::AllocationCount;
using vv::bench::kCountingAllocations;

void BM_SessionTickThreeMachinesRacing(benchmark::State& state) {
  vv::test::RacingSessions race;
  if (!race.Build()) {
    state.SkipWithError("the session did not come together");
    return;
  }
  double seconds = 0;
  uint8_t tick = 0;
  // Warm-up: two seconds, four turns of the dispatcher.
  for (int i = 0; i < 100; ++i) race.Tick(tick++, &seconds);
  seconds = 0;
  const uint64_t deliveredBefore = race.delivered;
  const unsigned long long before = AllocationCount();
  int64_t ticks = 0;
  for (auto _ : state) {
    race.Tick(tick++, &seconds);
    ticks += 3;
  }
  const unsigned long long allocations = AllocationCount() - before;
  if (!race.AllInSession()) state.SkipWithError("a machine left the session");
  state.counters["us/tick"] = ticks ? seconds / double(ticks) * 1e6 : 0.0;
  state.counters["events"] = double(race.delivered - deliveredBefore);
  if (kCountingAllocations) {
    // Reported, not failed: the figure is what is left to remove.
    state.counters["allocs/tick"] = ticks ? double(allocations) / double(ticks) : 0.0;
  }
}
BENCHMARK(BM_SessionTickThreeMachinesRacing)->Unit(benchmark::kMillisecond)->Iterations(vv::bench::Iterations(150))->UseRealTime();

// The same session with a voice codec behind each machine's transport:
// off (no local player talking) or on (every machine talking every
// tick, so frames wait for both peers between ticks). The transport's
// passes ask the codec, for every connection not due for a send, whether
// voice waits for its peer; the hook is timed here, on the transport
// threads, beside the tick.
class TimedVoice : public vv::net::NetVoiceHooks {
 public:
  explicit TimedVoice(vv::VoiceCodec& codec) : codec_(codec) {}
  size_t WriteVoiceBlock(unsigned char* out, size_t room, int32_t peerId) override {
    return codec_.WriteVoiceBlock(out, room, peerId);
  }
  void ReadVoiceBlock(const unsigned char* bytes, size_t length, int32_t peerId) override {
    codec_.ReadVoiceBlock(bytes, length, peerId);
  }
  bool HasVoiceFor(int32_t peerId) override {
    const auto start = std::chrono::steady_clock::now();
    const bool waiting = codec_.HasVoiceFor(peerId);
    nanoseconds += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    ++calls;
    waitingAnswers += waiting;
    return waiting;
  }
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> nanoseconds{0};
  std::atomic<uint64_t> waitingAnswers{0};

 private:
  vv::VoiceCodec& codec_;
};

struct MachineVoice {
  MachineVoice(vv::test::RacingMachine& machine, vv::test::RacingMachine (&all)[3], bool on)
      : codec(machine.context.pools.VoiceHeap()), local(1, 0, true), hooks(codec) {
    codec.SetTalkingLevel(90.0f);
    codec.AddLocalPlayer(&local);
    local.SetMode(on ? vv::VoicePlayer::MODE_VOICE_CHAT : vv::VoicePlayer::MODE_INACTIVE);
    for (vv::test::RacingMachine& other : all) {
      if (&other == &machine) continue;
      const int32_t id = other.session->Group().OwnId();
      remotes.push_back(std::make_unique<vv::SpeexVoicePlayer>(uint64_t(id), -1, false));
      remotes.back()->peerId = uint32_t(id);
      codec.AddRemotePlayer(remotes.back().get());
    }
    codec.Update(20);
    transport = &machine.session->Group().Transport();
    std::lock_guard<std::recursive_mutex> hold(transport->Lock());
    transport->SetVoiceHooks(&hooks);
  }
  ~MachineVoice() {
    {
      std::lock_guard<std::recursive_mutex> hold(transport->Lock());
      transport->SetVoiceHooks(nullptr);
    }
    for (auto& remote : remotes) codec.RemoveRemotePlayer(remote.get());
    codec.RemoveLocalPlayer(&local);
  }
  // A tick's 20 ms of a loud warbling tone (talking), or nothing.
  void Tick(bool on) {
    if (on) {
      int16_t samples[160];
      for (int i = 0; i < 160; ++i) {
        const float t = float(sample++) / 8000.0f;
        samples[i] = int16_t(6000.0f * std::sin(6.2831853f * (200.0f + 50.0f * std::sin(9.0f * t)) * t));
      }
      codec.FeedSamples(samples, 160);
    }
    codec.Update(20);
  }

  vv::VoiceCodec codec;
  vv::SpeexVoicePlayer local;
  std::vector<std::unique_ptr<vv::SpeexVoicePlayer>> remotes;
  TimedVoice hooks;
  vv::net::NetTransport* transport = nullptr;
  int64_t sample = 0;
};

void BM_SessionTickThreeMachinesRacingWithVoice(benchmark::State& state) {
  const bool on = state.range(0) != 0;
  vv::test::RacingSessions race;
  if (!race.Build()) {
    state.SkipWithError("the session did not come together");
    return;
  }
  std::vector<std::unique_ptr<MachineVoice>> voices;
  for (vv::test::RacingMachine& machine : race.m) voices.push_back(std::make_unique<MachineVoice>(machine, race.m, on));
  double seconds = 0;
  uint8_t tick = 0;
  auto voiceTick = [&] {
    for (auto& voice : voices) voice->Tick(on);
    race.Tick(tick++, &seconds);
  };
  for (int i = 0; i < 100; ++i) voiceTick();
  seconds = 0;
  uint64_t calls = 0, nanoseconds = 0, waiting = 0;
  for (auto& voice : voices) {
    calls -= voice->hooks.calls;
    nanoseconds -= voice->hooks.nanoseconds;
    waiting -= voice->hooks.waitingAnswers;
  }
  int64_t ticks = 0;
  for (auto _ : state) {
    voiceTick();
    ticks += 3;
  }
  for (auto& voice : voices) {
    calls += voice->hooks.calls;
    nanoseconds += voice->hooks.nanoseconds;
    waiting += voice->hooks.waitingAnswers;
  }
  if (!race.AllInSession()) state.SkipWithError("a machine left the session");
  const double perTick = ticks ? 1.0 / double(ticks) : 0.0;
  state.counters["us/tick"] = seconds * perTick * 1e6;
  // The hook's cost on the transport threads, per machine and tick.
  state.counters["asks/tick"] = double(calls) * perTick;
  state.counters["ask_us/tick"] = double(nanoseconds) * perTick * 1e-3;
  state.counters["ns/ask"] = calls ? double(nanoseconds) / double(calls) : 0.0;
  state.counters["waiting"] = calls ? double(waiting) / double(calls) : 0.0;
  state.counters["frames"] = double(voices.front()->codec.SendNewest());
}
BENCHMARK(BM_SessionTickThreeMachinesRacingWithVoice)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"voice"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(vv::bench::Iterations(150))
    ->UseRealTime();

}  // namespace
