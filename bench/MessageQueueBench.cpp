// Posting and dispatching 100,000 messages through the game-wide queue, in
// frames of up to 256 pending messages, to a few listeners.

#include <benchmark/benchmark.h>

#include "core/MessageQueue.h"

namespace {

// Both benchmarks add into this one total and nothing resets it, so its value means nothing by
// itself; handing it to DoNotOptimize after the loops keeps the listeners' additions observable.
uint64_t g_received = 0;
void CountMenu(const vv::Message& m, void*) { g_received += uint32_t(m.argument); }
void CountRace(const vv::Message& m, void*) { g_received += uint32_t(m.player); }
void CountAll(const vv::Message&, void*) { ++g_received; }

void BM_MessageQueuePostAndProcess100k(benchmark::State& state) {
  vv::MessageQueue queue;
  queue.AddListener(&CountMenu, 4, nullptr);
  queue.AddListener(&CountRace, 32, nullptr);
  queue.AddListener(&CountAll, 0xFFFFFFFF, nullptr);
  const int kMessages = 100000;
  const int kPerFrame = 200;
  for (auto _ : state) {
    vv::Message m;
    // No increment here, because the inner loop advances sent. At 200 a batch the 100,000 posts
    // take 500 rounds, each closed by one Process call.
    for (int sent = 0; sent < kMessages;) {
      for (int i = 0; i < kPerFrame && sent < kMessages; ++i, ++sent) {
        // Odd counts give ids from 3001 to 3045 and even ones from 6001 to 6041: sent = 47 posts
        // 3003, sent = 44 posts 6003.
        m.id = (sent & 1) ? 3001 + sent % 45 : 6001 + sent % 42;
        m.argument = sent;
        queue.Post(m);
      }
      queue.Process(10);
    }
  }
  benchmark::DoNotOptimize(g_received);
  state.SetItemsProcessed(int64_t(state.iterations()) * kMessages);
}
BENCHMARK(BM_MessageQueuePostAndProcess100k)->Unit(benchmark::kMillisecond);

// Same listeners and ids as the posting run, but with Send and no Process call, so the two times
// compare message for message.
void BM_MessageQueueSend100k(benchmark::State& state) {
  vv::MessageQueue queue;
  queue.AddListener(&CountMenu, 4, nullptr);
  queue.AddListener(&CountRace, 32, nullptr);
  queue.AddListener(&CountAll, 0xFFFFFFFF, nullptr);
  for (auto _ : state) {
    vv::Message m;
    for (int sent = 0; sent < 100000; ++sent) {
      m.id = (sent & 1) ? 3001 + sent % 45 : 6001 + sent % 42;
      m.argument = sent;
      queue.Send(m);
    }
  }
  benchmark::DoNotOptimize(g_received);
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_MessageQueueSend100k)->Unit(benchmark::kMillisecond);

}  // namespace
