// Two transports on 127.0.0.1 in a steady two-player session: each
// 20 ms tick every machine queues 20 reliable records for the other and renews
// four state streams, runs the peer group's route computation and marks
// its connection due, then both transports run their passes until the tick
// is over (woken each time, so a pass measures its own work, not its
// wait). After a second of warm-up no datagram may allocate.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "BenchIterations.h"
#include "AllocationCounter.h"
#include "BenchCarStream.h"
#include "app/CommandLine.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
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

struct Machine {
  explicit Machine(int32_t peerId) : id(peerId) {
    socket = p::UdpSocket(false, false);
    p::BindIpv4(socket, {p::HostToNet32(0x7f000001u), 0});
    p::LocalEndpoint(socket, &at);
    line.Parse(("-public_addr=127.0.0.1:" + std::to_string(p::NetToHost16(at.port))).c_str());
    context.commandLine = &line;
    context.commandLineAddressesOnly = true;
    context.adapters = [] { return p::Adapters{}; };
    context.sockets.Startup();
    transport = std::make_unique<n::NetTransport>(context, &socket, nullptr);
    transport->SetOwnPeer(peerId, peerId == 1);
  }
  ~Machine() {
    transport.reset();
    p::CloseSocket(socket);
    context.sockets.Shutdown();
  }

  int32_t id;
  vv::CommandLine line;
  vv::NetContext context;
  p::SocketHandle socket = p::kNoSocket;
  p::Ipv4Endpoint at;
  std::unique_ptr<n::NetTransport> transport;
  CarStream streams[4];
};

struct Session {
  Session() {
    for (int i = 0; i < 2; ++i) {
      Machine& me = *m[i];
      Machine& other = *m[1 - i];
      me.transport->AddConnection(2000, GetLocalAddressBlock(other.context), other.id, &other.at, nullptr);
      for (CarStream& s : me.streams) me.transport->AddStream(other.id, &s);
      // A race that is not a stunt: no capacity cap on a LAN.
      me.transport->SetModes(false, false);
    }
  }

  // One 20 ms tick; returns the passes run and adds their time.
  int Tick(uint8_t tick, double* passSeconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(20);
    for (int i = 0; i < 2; ++i) {
      Machine& me = *m[i];
      unsigned char record[10] = {n::kRecordObjectChanges, 8};
      for (int r = 0; r < 20; ++r) {
        std::memset(record + 2, tick + r, 8);
        me.transport->Send(m[1 - i]->id, record, true);
      }
      for (CarStream& s : me.streams) s.Renew(tick);
      int32_t peer = 0;
      n::NetAddressBlock block;
      while (me.transport->PopReceived(&peer, &block)) ++received;
      std::lock_guard<std::recursive_mutex> hold(me.transport->Lock());
      me.transport->ComputeRoutes();
      me.transport->MarkAllSendDue();
    }
    int passes = 0;
    while (Clock::now() < end) {
      for (auto& machine : m) {
        machine->transport->Wake();
        const auto start = Clock::now();
        machine->transport->Update();
        *passSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++passes;
      }
    }
    return passes;
  }
  uint64_t Sent() const { return m[0]->transport->DatagramsSent() + m[1]->transport->DatagramsSent(); }

  std::unique_ptr<Machine> m[2] = {std::make_unique<Machine>(1), std::make_unique<Machine>(2)};
  uint64_t received = 0;
};

void BM_TransportSteadySession(benchmark::State& state) {
  Session session;
  double warmSeconds = 0;
  uint8_t tick = 0;
  for (int i = 0; i < 50; ++i) session.Tick(tick++, &warmSeconds);

  const uint64_t sentBefore = session.Sent();
  const uint64_t receivedBefore = session.received;
  const unsigned long long allocationsBefore = AllocationCount();
  const auto start = Clock::now();
  double passSeconds = 0;
  int64_t passes = 0;
  for (auto _ : state) passes += session.Tick(tick++, &passSeconds);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const uint64_t datagrams = session.Sent() - sentBefore;
  const unsigned long long allocations = AllocationCount() - allocationsBefore;

  for (auto& machine : session.m)
    if (machine->transport->IsClosed(3 - machine->id)) state.SkipWithError("a connection closed");
  state.counters["datagrams/s"] = double(datagrams) / elapsed;
  state.counters["records/s"] = double(session.received - receivedBefore) / elapsed;
  state.counters["us/pass"] = passes ? passSeconds / double(passes) * 1e6 : 0.0;
  if (kCountingAllocations) {
    state.counters["allocs/datagram"] = datagrams ? double(allocations) / double(datagrams) : 0.0;
    if (allocations) state.SkipWithError("datagrams allocated after warm-up");
  }
}
BENCHMARK(BM_TransportSteadySession)->Unit(benchmark::kMillisecond)->Iterations(vv::bench::Iterations(150))->UseRealTime();

}  // namespace
