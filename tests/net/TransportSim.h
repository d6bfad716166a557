#pragma once

// Machines whose transports exchange datagrams by hand on a simulated
// clock: each step advances every clock, ticks every transport, marks its
// connections due and carries what they compose to the machine at the
// destination address (after an optional delay, or not at all when a
// filter says so). No sockets, no threads: a test reads the state between
// steps.

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetTransport.h"
#include "net/transport/PacketBuffer.h"

namespace vv::test {

namespace p = platform;

struct SimMachine {
  SimMachine(int index, uint32_t* clock) {
    const uint16_t port = static_cast<uint16_t>(41000 + index);
    line.Parse(("-public_addr=127.0.0.1:" + std::to_string(port)).c_str());
    context.commandLine = &line;
    context.commandLineAddressesOnly = true;
    context.gamePort = port;
    uint32_t seed = 0x9e3779b9u * uint32_t(index + 1);
    context.random = [seed]() mutable {
      seed = seed * 1664525u + 1013904223u;
      return seed;
    };
    context.adapters = [] { return p::Adapters{}; };
    context.clock = std::make_unique<net::NetworkClock>([clock] { return *clock; });
    context.sockets.Startup();
    transport = std::make_unique<net::NetTransport>(context, &noSocket, nullptr);
    at = {p::HostToNet32(0x7f000001u), p::HostToNet16(port)};
  }
  ~SimMachine() {
    transport.reset();
    context.sockets.Shutdown();
  }
  net::NetAddressBlock Block() const { return GetLocalAddressBlock(context); }
  uint32_t Id() const { return context.sockets.MachineId(); }

  // The next record handed up whose type is not one of the transport's
  // own link reports; null when none is left.
  const unsigned char* PopApp(int32_t* peer = nullptr) {
    int32_t id = 0;
    net::NetAddressBlock block;
    while (const unsigned char* r = transport->PopReceived(&id, &block)) {
      switch (r[0]) {
        case net::kRecordAck: case net::kRecordPadding: case net::kRecordTimeEcho: case net::kRecordLatency:
        case net::kRecordRateFeedback: case net::kRecordCapacity: case net::kRecordReceiveReport:
          continue;
        default:
          if (peer) *peer = id;
          return r;
      }
    }
    return nullptr;
  }

  // Hands the transport a datagram as if it came from `sender` at `from`.
  void Inject(uint32_t sender, const std::vector<unsigned char>& records, uint32_t sendTime, uint8_t sequence = 0,
              uint8_t flags = 0, uint16_t relayPeer = 0, const p::Ipv4Endpoint& from = {}) {
    net::PacketBuffer* d = transport->NewReceiveBuffer();
    unsigned char* b = d->Data();
    std::memset(b, 0, net::kDatagramHeaderSize);
    StoreLE16(b + net::header::kH, static_cast<uint16_t>(records.size() + net::kHeaderBytesInH));
    StoreLE32(b + net::header::kSender, sender);
    StoreLE32(b + net::header::kReceiver, Id());
    std::memcpy(b + net::header::kMagic, net::kProtocolMagic, 4);
    StoreLE32(b + net::header::kSendTime, sendTime);
    StoreLE16(b + net::header::kRelayPeer, relayPeer);
    b[net::header::kSequence] = sequence;
    b[net::header::kFlags] = flags;
    if (!records.empty()) std::memcpy(b + net::kDatagramHeaderSize, records.data(), records.size());
    if (d->SetReceivedLength(net::kDatagramHeaderSize + records.size())) transport->Receive(d, from);
  }

  CommandLine line;
  NetContext context;
  p::SocketHandle noSocket = p::kNoSocket;
  std::unique_ptr<net::NetTransport> transport;
  p::Ipv4Endpoint at;
};

struct SimNet {
  explicit SimNet(int machines) {
    for (int i = 0; i < machines; ++i) m.push_back(std::make_unique<SimMachine>(i, &clock));
  }
  SimMachine& operator[](int i) { return *m[size_t(i)]; }

  // Connects a to b as peer `peerOfB`, already established when `known`;
  // the link is sealed with b's key when `sealed` is set.
  int32_t Link(int a, int b, int32_t peerOfB, bool known = true) {
    SimMachine& to = *m[size_t(b)];
    return m[size_t(a)]->transport->AddConnection(2000, to.Block(), peerOfB, known ? &to.at : nullptr, nullptr,
                                                  sealed ? to.transport->PublicKey() : nullptr);
  }

  // One step of `ms` milliseconds on every machine.
  void Step(uint32_t ms = 10) {
    clock += ms;
    for (auto& machine : m) {
      if (Frozen(int(&machine - m.data()))) continue;
      machine->transport->Advance();
      if (routes) machine->transport->ComputeRoutes();
      if (!stalled || !stalled(int(&machine - m.data()))) machine->transport->MarkAllSendDue();
    }
    for (auto& machine : m) {
      if (Frozen(int(&machine - m.data()))) continue;
      p::Ipv4Endpoint to;
      while (net::PacketBuffer* d = machine->transport->TakeRelayed(&to)) Carry(*machine, d, to);
      while (net::PacketBuffer* d = machine->transport->ComposeNext(&to)) Carry(*machine, d, to);
    }
    // What waited for a machine that runs again is read after its tick.
    std::vector<Flight> waiting;
    waiting.swap(held);
    for (const Flight& f : waiting) Deliver(f);
    while (!inFlight.empty() && int32_t(inFlight.front().due - clock) <= 0) {
      Flight f = std::move(inFlight.front());
      inFlight.pop_front();
      Deliver(f);
    }
  }
  void Run(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) Step(10);
  }
  template <class Done>
  bool RunUntil(Done done, uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
      if (done()) return true;
      Step(10);
    }
    return done();
  }

  struct Flight {
    uint32_t due;
    int from;
    int to;
    std::vector<unsigned char> bytes;
  };

  void Carry(SimMachine& from, net::PacketBuffer* d, const p::Ipv4Endpoint& to) {
    int fromIndex = -1, toIndex = -1;
    for (size_t i = 0; i < m.size(); ++i) {
      if (m[i].get() == &from) fromIndex = int(i);
      if (m[i]->at == to) toIndex = int(i);
    }
    std::vector<unsigned char> bytes(d->Data(), d->Data() + d->Length());
    d->Release();
    ++carried;
    if (toIndex < 0 || (drop && drop(fromIndex, toIndex, bytes))) return;
    if (impaired) {
      std::uniform_real_distribution<double> chance(0.0, 1.0);
      if (chance(random) < impairment.drop) return;
      const int copies = chance(random) < impairment.duplicate ? 2 : 1;
      for (int c = 0; c < copies; ++c) {
        uint32_t ms = std::uniform_int_distribution<uint32_t>(0, impairment.maxDelayMs)(random);
        if (chance(random) < impairment.reorder) ms += impairment.reorderMs;
        Schedule({clock + ms, fromIndex, toIndex, bytes});
      }
      return;
    }
    Flight f{clock + delay, fromIndex, toIndex, std::move(bytes)};
    if (delay == 0) {
      Deliver(f);
    } else {
      Schedule(std::move(f));
    }
  }
  void Schedule(Flight f) {
    auto at = inFlight.end();
    while (at != inFlight.begin() && int32_t((at - 1)->due - f.due) > 0) --at;
    inFlight.insert(at, std::move(f));
  }
  bool Frozen(int machine) const { return frozen && frozen(machine); }
  void Deliver(const Flight& f) {
    if (Frozen(f.to)) {
      held.push_back(f);
      return;
    }
    SimMachine& to = *m[size_t(f.to)];
    if (seen) seen(f.from, f.to, f.bytes);
    net::PacketBuffer* d = to.transport->NewReceiveBuffer();
    std::memcpy(d->Data(), f.bytes.data(), f.bytes.size());
    if (d->SetReceivedLength(f.bytes.size())) to.transport->Receive(d, m[size_t(f.from)]->at);
  }

  uint32_t clock = 1000;
  uint32_t delay = 0;
  bool sealed = false;
  bool routes = false;
  uint64_t carried = 0;
  // True for a machine whose game does not tick its network now (a long
  // load): its transport runs on, but nothing marks its connections due.
  std::function<bool(int machine)> stalled;
  // True for a machine whose transport does not run now (its thread kept
  // from running): it neither ticks nor sends, and what reaches it waits,
  // as in its socket, until its next tick has run.
  std::function<bool(int machine)> frozen;
  std::vector<Flight> held;
  // True drops the datagram from machine `from` to machine `to`.
  std::function<bool(int from, int to, const std::vector<unsigned char>&)> drop;
  // Every datagram delivered.
  std::function<void(int from, int to, const std::vector<unsigned char>&)> seen;
  // Seeded loss, duplication, delay and reordering of every datagram.
  struct Impairment {
    double drop = 0, duplicate = 0, reorder = 0;
    uint32_t maxDelayMs = 0, reorderMs = 60;
  };
  void Impair(const Impairment& i, uint32_t seed) {
    impaired = true;
    impairment = i;
    random.seed(seed);
  }
  bool impaired = false;
  Impairment impairment;
  std::mt19937 random;
  std::deque<Flight> inFlight;
  std::vector<std::unique_ptr<SimMachine>> m;
};

inline std::vector<unsigned char> Record(uint8_t type, std::vector<unsigned char> payload) {
  std::vector<unsigned char> r{type, static_cast<unsigned char>(payload.size())};
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

// A record the layers above would send: "object changes" carrying a number.
inline std::vector<unsigned char> Changes(uint32_t n) {
  return Record(net::kRecordObjectChanges, {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
}

}  // namespace vv::test
