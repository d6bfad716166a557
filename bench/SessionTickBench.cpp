// The network tick of a three-machine LAN session in one process on
// 127.0.0.1, carrying a race's traffic: every 20 ms tick each machine
// renews four car-state streams for each other machine, changes its own
// player (a replication delta) and posts a race event into the
// dispatcher's turns, then runs its peer group and session update. After
// warm-up no tick may allocate from the general heap (the receive threads
// included); the time is that of one machine's tick.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "AllocationCounter.h"
#include "BenchCarStream.h"
#include "app/CommandLine.h"
#include "core/Message.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/LanSession.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/PeerMessageDispatcher.h"
#include "net/peer/SessionPlayer.h"
#include "net/replication/ReplicatedSession.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetStateStream.h"
#include "net/transport/NetTransport.h"

namespace {

namespace p = vv::platform;
namespace n = vv::net;
using Clock = std::chrono::steady_clock;
using vv::bench::AllocationCount;
using vv::bench::CarStream;
using vv::bench::kCountingAllocations;

constexpr uint8_t kDigest[vv::SocketLayer::kDigestSize] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                                            9, 8, 7, 6, 5, 4, 3, 2, 1, 0};


uint16_t FreePort() {
  p::SocketHandle s = p::UdpSocket(false, false);
  p::Ipv4Endpoint at;
  const bool bound = p::BindIpv4(s, {0, 0}) && p::LocalEndpoint(s, &at);
  p::CloseSocket(s);
  return bound ? p::NetToHost16(at.port) : 0;
}

struct Machine {
  Machine() {
    context.commandLine = &line;
    context.adapters = [] {
      p::Adapters adapters;
      adapters.hasEthernet = true;
      const uint8_t mac[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
      std::copy(mac, mac + 6, adapters.hardwareAddress);
      return adapters;
    };
    context.gamePort = FreePort();
    context.broadcastPort = FreePort();
    context.lanLoopbackOnly = true;
    context.sockets.StoreContentDigest(kDigest);
    session = std::make_unique<n::LanSession>(context, &messages);
  }
  ~Machine() {
    session.reset();
    messages.Shutdown();
  }
  void Tick() {
    vv::ReplicationScope::Use use(context.replication);
    session->Group().Update(20);
    session->Update(20);
    messages.Process(20);
  }
  vv::SessionPlayer* Primary() { return dynamic_cast<vv::SessionPlayer*>(session->PrimaryPlayer()); }

  vv::CommandLine line;
  vv::NetContext context;
  vv::MessageQueue messages;
  std::unique_ptr<n::LanSession> session;
  CarStream streams[2][4];
};

struct Race {
  // Hosts, joins the two others, adds the car streams and starts the
  // dispatchers; false when the session did not come together.
  bool Build() {
    {
      vv::ReplicationScope::Use use(m[0].context.replication);
      if (!m[0].session->Host()) return false;
      m[0].session->Replicated()->MaxPublicSlots.Set(4);
    }
    for (int j = 1; j < 3; ++j) {
      {
        vv::ReplicationScope::Use use(m[j].context.replication);
        m[j].session->Join(GetLocalAddressBlock(m[0].context), 0, n::Session::kScriptJoinTimeoutMs);
      }
      if (!TickUntil([&] { return m[j].session->GetProgress() != n::Session::JOINING; }, 8000)) return false;
      if (m[j].session->GetProgress() != n::Session::SUCCESS) return false;
    }
    if (!TickUntil([&] { return m[1].session->GetNumPlayers() == 3 && m[2].session->GetNumPlayers() == 3; }, 5000))
      return false;
    for (Machine& me : m) {
      vv::ReplicationScope::Use use(me.context.replication);
      n::PeerGroup& group = me.session->Group();
      n::PeerMessageDispatcher& dispatcher = group.Dispatcher();
      int other = 0;
      for (Machine& them : m) {
        const int32_t id = them.session->Group().OwnId();
        dispatcher.AddPeer(id);
        if (&them == &me) continue;
        std::lock_guard<std::recursive_mutex> hold(group.Transport().Lock());
        for (CarStream& s : me.streams[other]) group.Transport().AddStream(id, &s);
        ++other;
      }
      dispatcher.Start();
    }
    return true;
  }
  template <class Done>
  bool TickUntil(Done done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (done()) return true;
      for (Machine& me : m) me.Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  // One 20 ms tick of race traffic; adds the machines' tick times.
  void Tick(uint8_t tick, double* tickSeconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(20);
    for (Machine& me : m) {
      vv::ReplicationScope::Use use(me.context.replication);
      for (auto& toPeer : me.streams)
        for (CarStream& s : toPeer) s.Renew(tick);
      if (vv::SessionPlayer* player = me.Primary()) player->RaceLevel.Set(tick % 16);
      vv::Message event;
      event.id = 6012;
      event.argument = tick;
      event.player = raceTime;
      event.SetCategory();
      me.session->Group().Dispatcher().Handle(event);
      const auto start = Clock::now();
      me.Tick();
      *tickSeconds += std::chrono::duration<double>(Clock::now() - start).count();
      vv::Message out;
      while (me.session->Group().Dispatcher().NextMessage(out)) ++delivered;
    }
    raceTime += 20;
    std::this_thread::sleep_until(end);
  }

  Machine m[3];
  int32_t raceTime = 0;
  uint64_t delivered = 0;
};

void BM_SessionTickThreeMachinesRacing(benchmark::State& state) {
  Race race;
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
  for (Machine& me : race.m)
    if (me.session->GetProgress() != n::Session::SUCCESS) state.SkipWithError("a machine left the session");
  state.counters["us/tick"] = ticks ? seconds / double(ticks) * 1e6 : 0.0;
  state.counters["events"] = double(race.delivered - deliveredBefore);
  if (kCountingAllocations) {
    // Reported, not failed: the figure is what is left to remove.
    state.counters["allocs/tick"] = ticks ? double(allocations) / double(ticks) : 0.0;
  }
}
BENCHMARK(BM_SessionTickThreeMachinesRacing)->Unit(benchmark::kMillisecond)->Iterations(150)->UseRealTime();

}  // namespace
