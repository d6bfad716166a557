// Whatever arrives on the game socket, from wherever: the input is a run of
// datagrams, each with a selector byte (which known machine it claims to
// come from, whether its receiver id and magic are made right, which
// address it comes from) and a 16-bit length. They go into a transport that
// holds two established connections, the second sealed, and one pending
// connection; a datagram in the second peer's name whose receiver id and
// magic are made right is sealed as that peer would, under the counter its
// header carries, so that what lies behind the seal is reached too; after each
// one every received record is drained, relays and the kit's datagrams are
// taken, and now and then a pass composes datagrams. The bytes behind each
// datagram are poisoned while it is handled, so a read past it is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "core/Poison.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/transport/DatagramSeal.h"
#include "net/transport/NetTransport.h"
#include "net/transport/PacketBuffer.h"
#include "net/transport/PacketPool.h"

namespace {

namespace p = vv::platform;
namespace n = vv::net;
using Bytes = std::vector<unsigned char>;

constexpr uint32_t kPeerA = 0x0A0A0A0Au, kPeerB = 0x0B0B0B0Bu, kStranger = 0x0C0C0C0Cu;

p::Ipv4Endpoint Loopback(uint16_t port) { return {p::HostToNet32(0x7f000001u), p::HostToNet16(port)}; }

// The context lives for the whole run (its pools and socket layer are
// costly to make); every input gets a transport of its own, and with it
// fresh connections.
struct Context {
  Context() {
    context.commandLine = &line;
    context.commandLineAddressesOnly = true;
    context.adapters = [] { return p::Adapters{}; };
    context.random = [this] { return seed = seed * 1664525u + 1013904223u; };
    context.clock = std::make_unique<n::NetworkClock>([this] { return clock; });
    context.sockets.Startup();
  }
  vv::CommandLine line;
  vv::NetContext context;
  uint32_t seed = 1;
  uint32_t clock = 1000;
};

// Peer B's key pair, always the same.
const n::SealKeyPair& PeerBKeys() {
  static const unsigned char seed[n::kSealKeySize] = {'B'};
  static const n::SealKeyPair keys = n::SealKeyPair::FromSeed(seed);
  return keys;
}

struct Machine {
  explicit Machine(Context& shared) : shared(shared), context(shared.context) {
    shared.seed = 1;
    transport = std::make_unique<n::NetTransport>(context, &noSocket, nullptr);
    transport->SetOwnPeer(1, true);
    const uint32_t ids[2] = {kPeerA, kPeerB};
    for (int i = 0; i < 2; ++i) {
      n::NetAddressBlock block;
      const n::NetEndpoint at = vv::ToNetEndpoint(Loopback(uint16_t(5001 + i)));
      block.Set(ids[i], &at, 1);
      const p::Ipv4Endpoint source = Loopback(uint16_t(5001 + i));
      transport->AddConnection(2000, block, 2 + i, &source, nullptr, i == 1 ? PeerBKeys().publicKey : nullptr);
    }
    if (!n::LinkKeys::Derive(PeerBKeys(), transport->PublicKey(), &peerB)) std::abort();
  }

  Context& shared;
  vv::NetContext& context;
  p::SocketHandle noSocket = p::kNoSocket;
  std::unique_ptr<n::NetTransport> transport;
  // Peer B's keys for its link to this machine.
  n::LinkKeys peerB;
};

Bytes Datagram(uint32_t sender, uint8_t flags, uint16_t relayPeer, const std::vector<Bytes>& records) {
  Bytes d(n::kDatagramHeaderSize);
  for (const Bytes& r : records) d.insert(d.end(), r.begin(), r.end());
  vv::StoreLE16(d.data(), uint16_t(d.size() - 2));
  vv::StoreLE32(d.data() + 2, sender);
  std::memcpy(d.data() + 10, n::kProtocolMagic, 4);
  vv::StoreLE32(d.data() + 14, 1000);
  vv::StoreLE16(d.data() + 18, relayPeer);
  d[21] = flags;
  return d;
}

// Selector, length, bytes.
void Append(Bytes& input, uint8_t selector, const Bytes& d) {
  input.push_back(selector);
  input.push_back(uint8_t(d.size()));
  input.push_back(uint8_t(d.size() >> 8));
  input.insert(input.end(), d.begin(), d.end());
}

void Drain(Machine& m) {
  int32_t peer = 0;
  n::NetAddressBlock block;
  int records = 0;
  while (m.transport->PopReceived(&peer, &block)) {
    // Each connection holds at most its queues' worth.
    if (++records > 100000) std::abort();
  }
  p::Ipv4Endpoint to;
  while (n::PacketBuffer* d = m.transport->TakeRelayed(&to)) d->Release();
  m.transport->DeliverServicePackets();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vv::fuzz::WriteSeeds(*argc, *argv, [] {
    Bytes join(n::NetConnection::kJoinRecordSize, 0);
    join[0] = 7;
    join[1] = uint8_t(join.size() - 2);
    Bytes a, b, c;
    Append(a, 0x00, Datagram(kPeerA, 0, 0, {{4, 1, 0, 46, 4, 1, 2, 3, 4, 0}, {3, 1, 0}, {13, 10, 1, 2, 3, 4, 0, 0, 5, 6, 7, 8}}));
    Append(a, 0x01, Datagram(kPeerB, 1, 2, {{46, 3, 9, 9, 9}, {15, 6, 0, 0, 0, 0, 0x10, 0x27}}));
    Bytes sealed = Datagram(kPeerB, 0, 0, {{4, 1, 0, 46, 4, 1, 2, 3, 4, 0}, {3, 1, 0}});
    sealed[n::header::kSealCounter] = 7;
    Append(a, 0x19, sealed);
    Append(a, 0x19, sealed);
    Append(b, 0x02, Datagram(kStranger, 8, 0, {join, {5, 8, 1, 0, 0, 0, 0, 0, 0, 0}}));
    Append(b, 0x00, Datagram(kPeerA, 2, 3, {{4, 1, 40, 14, 5, 3, 0, 0, 0, 20, 0}, {17, 3, 1, 0, 4}}));
    Append(c, 0x03, Bytes{0xFE, 0xFD, 1, 2, 3});
    Append(c, 0x00, Datagram(kPeerA, 0, 0, {{5, 8, 0, 0, 0, 0, 1, 0, 0, 0}}));
    return std::vector<Bytes>{a, b, c};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Context shared;
  Machine m(shared);
  {
    // The pending connection: a stranger's join request.
    Bytes join(n::NetConnection::kJoinRecordSize, 0);
    join[0] = 7;
    join[1] = uint8_t(join.size() - 2);
    const Bytes d = Datagram(kStranger, n::kFlagHandshake, 0, {join});
    n::PacketBuffer* b = m.transport->NewReceiveBuffer();
    std::memcpy(b->Data(), d.data(), d.size());
    vv::StoreLE32(b->Data() + 6, m.context.sockets.MachineId());
    m.transport->ReceiveFromSocket(b, d.size(), Loopback(5003));
    if (m.transport->PendingCount() != 1) std::abort();
  }
  const uint32_t senders[3] = {kPeerA, kPeerB, kStranger};
  size_t at = 0;
  int count = 0;
  while (at + 3 <= size) {
    const uint8_t selector = data[at];
    size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    length = std::min({length, size - at, vv::net::PacketPool::kDataBlockSize - n::kSealTagSize});
    n::PacketBuffer* d = m.transport->NewReceiveBuffer();
    if (!d) std::abort();
    unsigned char* bytes = d->Data();
    std::memcpy(bytes, data + at, length);
    at += length;
    if (length >= n::kDatagramHeaderSize) {
      if ((selector & 3) != 3) vv::StoreLE32(bytes + 2, senders[selector & 3]);
      if (!(selector & 4)) vv::StoreLE32(bytes + 6, m.context.sockets.MachineId());
      if (selector & 8) std::memcpy(bytes + 10, n::kProtocolMagic, 4);
      if ((selector & 0x0F) == 0x09) {
        n::WriteSealTag(bytes, length, vv::LoadLE32(bytes + n::header::kSealCounter), m.peerB.send, bytes + length);
        length += n::kSealTagSize;
      }
    }
    const p::Ipv4Endpoint from = (selector >> 4) < 3 ? Loopback(uint16_t(5001 + (selector >> 4)))
                                                     : p::Ipv4Endpoint{uint32_t(selector) * 0x01010101u, selector};
    // The pool links a free block through its first word.
    const size_t tail = std::max(length, sizeof(void*));
    const bool pooled = d->Pooled();
    if (pooled) vv::PoisonMemory(bytes + tail, n::PacketPool::kDataBlockSize - tail);
    m.transport->ReceiveFromSocket(d, length, from);
    Drain(m);
    if (pooled) vv::UnpoisonMemory(bytes + tail, n::PacketPool::kDataBlockSize - tail);

    if (++count % 4 == 0) {
      shared.clock += 37;
      m.transport->Advance();
      m.transport->ComputeRoutes();
      m.transport->MarkAllSendDue();
      p::Ipv4Endpoint to;
      while (n::PacketBuffer* out = m.transport->ComposeNext(&to)) out->Release();
    }
    if (m.transport->ConnectionCount() > 2 || m.transport->PendingCount() > n::NetTransport::kMaxConnections)
      std::abort();
  }
  Drain(m);
  m.transport.reset();
  // Everything the input made went back.
  if (shared.context.pools.Packets()->LiveBuffers() != 0) std::abort();
  return 0;
}
