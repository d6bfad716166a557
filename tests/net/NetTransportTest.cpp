#include "net/transport/NetTransport.h"

#include <gtest/gtest.h>

#include "TransportSim.h"

namespace vv {
namespace {

using net::NetConnection;
using test::Changes;
using test::Record;
namespace p = platform;
using test::SimMachine;
using test::SimNet;


// Every machine i is peer i + 1 and linked to every other, established.
void Mesh(SimNet& net, int machines) {
  for (int i = 0; i < machines; ++i) net[i].transport->SetOwnPeer(i + 1, i == 0);
  for (int a = 0; a < machines; ++a)
    for (int b = 0; b < machines; ++b)
      if (a != b) net.Link(a, b, b + 1);
}

// The records of one type PopReceived hands out now, with their senders.
std::vector<int32_t> Drain(SimMachine& m, uint8_t type) {
  std::vector<int32_t> from;
  int32_t id = 0;
  net::NetAddressBlock block;
  while (const unsigned char* r = m.transport->PopReceived(&id, &block))
    if (r[0] == type) from.push_back(id);
  return from;
}

TEST(NetTransport, UnknownMachineIsHeardOnlyForItsJoinRequest) {
  SimNet net(2);
  const uint32_t stranger = 0xABCD1234u;
  net[0].Inject(stranger, Changes(7), 5000, 0, 0, 0, net[1].at);
  EXPECT_EQ(net[0].transport->PendingCount(), 0);
  int32_t id = 0;
  net::NetAddressBlock block;
  EXPECT_EQ(net[0].transport->PopReceived(&id, &block), nullptr);

  // A join request (followed by anything else) makes a pending connection
  // that hands the request up once, from peer -1, and then goes.
  std::vector<unsigned char> join = Record(net::kRecordJoinRequest, std::vector<unsigned char>(117, 0x5a));
  const std::vector<unsigned char> extra = Changes(8);
  join.insert(join.end(), extra.begin(), extra.end());
  net[0].Inject(stranger, join, 5000, 0, net::kFlagHandshake, 0, net[1].at);
  EXPECT_EQ(net[0].transport->PendingCount(), 1);
  const unsigned char* r = net[0].transport->PopReceived(&id, &block);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], net::kRecordJoinRequest);
  EXPECT_EQ(r[1], 117);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(block.id, stranger);
  EXPECT_EQ(ToIpv4Endpoint(block.entries[0]), net[1].at);
  EXPECT_EQ(net[0].transport->PopReceived(&id, &block), nullptr);
  EXPECT_EQ(net[0].transport->PendingCount(), 0);
  EXPECT_EQ(net[0].transport->ConnectionCount(), 0);
}

TEST(NetTransport, LostPeerGivesExactlyOneNoticeAndGoesOnTheNextCall) {
  SimNet net(3);
  Mesh(net, 3);
  net.Run(200);
  // Machine 2 falls silent; machine 0 times it out after 5,000 ms.
  net.drop = [](int from, int, const std::vector<unsigned char>&) { return from == 2; };
  Drain(net[0], 0);
  net.Run(4900);
  EXPECT_FALSE(net[0].transport->IsClosed(3));
  EXPECT_TRUE(Drain(net[0], net::kRecordConnectionLost).empty());
  net.Run(200);
  EXPECT_TRUE(net[0].transport->IsClosed(3));
  int32_t id = 0;
  net::NetAddressBlock block;
  const unsigned char* lost = nullptr;
  while ((lost = net[0].transport->PopReceived(&id, &block)) && lost[0] != net::kRecordConnectionLost) {
  }
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(LoadLE32(lost + 2), 3u);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(net[0].transport->IndexOf(3), 1);
  EXPECT_EQ(net[0].transport->PopReceived(&id, &block), nullptr);
  EXPECT_EQ(net[0].transport->IndexOf(3), -1);
  EXPECT_EQ(net[0].transport->ConnectionCount(), 1);
  EXPECT_TRUE(Drain(net[0], net::kRecordConnectionLost).empty());
  // The remaining connection's latency table lost the slot with it.
  EXPECT_EQ(net[0].transport->Find(2)->OwnIndex(), 0);
}

// A game that loads a race or takes one down on a loaded machine may not
// tick its network for longer than the time-out, while its transport runs
// on: it keeps its links, acknowledges what reaches it (the sender does not
// give up on resends) and its own waiting records still leave. A machine
// whose datagrams stop is timed out as before (above).
TEST(NetTransport, APeerWhoseGameStopsTickingKeepsItsLinksAndAcknowledges) {
  SimNet net(2);
  Mesh(net, 2);
  net.Run(200);
  net.stalled = [](int machine) { return machine == 1; };
  const std::vector<unsigned char> to1 = Changes(1), to0 = Changes(2);
  net[0].transport->Send(2, to1.data(), true);
  net[1].transport->Send(1, to0.data(), true);
  net.Run(30000);
  EXPECT_FALSE(net[0].transport->IsClosed(2));
  EXPECT_FALSE(net[1].transport->IsClosed(1));
  EXPECT_EQ(net[0].transport->Find(2)->OutstandingCount(), 0);
  EXPECT_EQ(net[1].transport->Find(1)->OutstandingCount(), 0);
  EXPECT_EQ(Drain(net[0], net::kRecordObjectChanges), std::vector<int32_t>{2});
  net.stalled = nullptr;
  net.Run(200);
  EXPECT_EQ(Drain(net[1], net::kRecordObjectChanges), std::vector<int32_t>{1});
}

// A transport whose thread is kept from running for nearly five seconds
// (a starved or stalled process, its lock held through a long game tick)
// while its peer, whose game sends nothing just then, keeps the link alive
// once a second: its first pass reads what waited before it counts the
// peer silent, and the pair goes on. Counted whole, the gap closed the
// peer at that pass (a host dropped every member at once).
TEST(NetTransport, ATransportKeptFromRunningKeepsAPeerWhoseDatagramsWaited) {
  SimNet net(2);
  Mesh(net, 2);
  net.Run(200);
  net.stalled = [](int machine) { return machine == 1; };
  net.Run(1500);
  // Half a second after machine 1's last keep-alive reached it, machine 0
  // stops for 4.8 s.
  bool heard = false;
  net.seen = [&](int from, int, const std::vector<unsigned char>&) { heard = heard || from == 1; };
  ASSERT_TRUE(net.RunUntil([&] { return heard; }, 2000));
  net.seen = nullptr;
  net.Run(500);
  net.frozen = [](int machine) { return machine == 0; };
  net.Run(4700);
  net[1].transport->Send(1, Changes(7).data(), true);
  net.Run(100);
  net.frozen = nullptr;
  net.stalled = nullptr;
  net.Run(10);
  EXPECT_FALSE(net[0].transport->IsClosed(2));
  net.Run(6000);
  EXPECT_FALSE(net[0].transport->IsClosed(2));
  EXPECT_FALSE(net[1].transport->IsClosed(1));
  EXPECT_EQ(Drain(net[0], net::kRecordObjectChanges), std::vector<int32_t>{2});
}

// A peer whose game reads nothing for eight seconds (a slow race frame on a
// loaded machine) while this side sends a reliable record every frame: more
// blocks than the receive window's 32 slots arrive before its game reads
// one. Its transport still takes and acknowledges every block in turn, so
// this side never runs out of resends, and the peer's game, ticking again,
// reads every record in order.
TEST(NetTransport, APeerWhoseGameReadsNothingTakesMoreBlocksThanItsWindow) {
  SimNet net(2);
  Mesh(net, 2);
  net.Run(200);
  net.stalled = [](int machine) { return machine == 1; };
  uint32_t sent = 0;
  for (uint32_t ms = 0; ms < 8000; ms += 30) {
    net[0].transport->Send(2, Changes(++sent).data(), true);
    net.Run(30);
  }
  EXPECT_FALSE(net[0].transport->IsClosed(2));
  EXPECT_FALSE(net[1].transport->IsClosed(1));
  net.stalled = nullptr;
  std::vector<uint32_t> got;
  net.RunUntil([&] {
    while (const unsigned char* r = net[1].PopApp())
      if (r[0] == net::kRecordObjectChanges) got.push_back(LoadLE32(r + 2));
    return got.size() >= sent;
  }, 2000);
  ASSERT_EQ(got.size(), sent);
  for (uint32_t i = 0; i < sent; ++i) ASSERT_EQ(got[i], i + 1);
  net.Run(200);
  EXPECT_FALSE(net[0].transport->IsClosed(2));
  EXPECT_EQ(net[0].transport->Find(2)->OutstandingCount(), 0);
}

TEST(NetTransport, MarkedLossGivesNoNotice) {
  SimNet net(2);
  Mesh(net, 2);
  net[0].transport->MarkLost(2);
  EXPECT_TRUE(Drain(net[0], net::kRecordConnectionLost).empty());
  EXPECT_EQ(net[0].transport->ConnectionCount(), 0);
}

TEST(NetTransport, ReliableSendToAllReachesOnlyTheConnectionsThatExisted) {
  SimNet net(3);
  for (int i = 0; i < 3; ++i) net[i].transport->SetOwnPeer(i + 1, i == 0);
  net.Link(0, 1, 2);
  net.Link(1, 0, 1);
  net.Link(2, 0, 1);
  net[0].transport->SendToAll(nullptr, 0, Changes(1).data(), true);
  net.Link(0, 2, 3);
  net[0].transport->SendToAll(nullptr, 0, Changes(2).data(), true);
  const int32_t excluded[] = {2};
  net[0].transport->SendToAll(excluded, 1, Changes(3).data(), true);
  net.Run(300);
  std::vector<uint32_t> got[3];
  for (int i : {1, 2})
    while (const unsigned char* r = net[i].PopApp()) got[i].push_back(LoadLE32(r + 2));
  EXPECT_EQ(got[1], (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(got[2], (std::vector<uint32_t>{2, 3}));
  // Every connection took them: the broadcast queue is empty again.
  EXPECT_EQ(net[0].transport->BroadcastRecord(2), nullptr);
}

TEST(NetTransport, RelayRequestsAreForwardedOnlyToAnotherAdmittedPeer) {
  SimNet net(3);
  Mesh(net, 3);
  net::NetTransport& relay = *net[0].transport;
  p::Ipv4Endpoint to;
  const struct {
    uint16_t destination;
    bool forwarded;
  } cases[] = {{3, true}, {2, false}, {99, false}};
  for (const auto& c : cases) {
    net[0].Inject(net[1].Id(), Changes(5), net.clock, 1, net::kFlagRelayRequest, c.destination, net[1].at);
    net::PacketBuffer* d = relay.TakeRelayed(&to);
    ASSERT_EQ(d != nullptr, c.forwarded) << c.destination;
    if (!d) continue;
    const net::DatagramHeader h = d->Header();
    EXPECT_EQ(h.flags & (net::kFlagRelayed | net::kFlagRelayRequest), net::kFlagRelayed);
    EXPECT_EQ(h.relayPeer, 2);
    EXPECT_EQ(h.receiver, net[2].Id());
    EXPECT_EQ(h.sender, net[1].Id());
    EXPECT_EQ(to, net[2].at);
    d->Release();
  }
  // From an unknown sender nothing is relayed.
  net[0].Inject(0x77777777u, Changes(5), net.clock, 1, net::kFlagRelayRequest, 3, net[1].at);
  EXPECT_EQ(relay.TakeRelayed(&to), nullptr);
}

TEST(NetTransport, ADatagramIsTakenAsRelayedOnlyInItsFirstSendersOwnName) {
  SimNet net(3);
  Mesh(net, 3);
  while (net[0].PopApp()) {
  }
  // "Relayed from peer 2" in the name of a stranger and of peer 3: neither
  // is peer 2's, so neither reaches its connection.
  net[0].Inject(0x77777777u, Changes(5), net.clock, 1, net::kFlagRelayed, 2, net[2].at);
  net[0].Inject(net[2].Id(), Changes(6), net.clock, 2, net::kFlagRelayed, 2, net[2].at);
  EXPECT_EQ(net[0].PopApp(), nullptr);
  // Peer 2's own datagram passed on by peer 3 is.
  net[0].Inject(net[1].Id(), Changes(7), net.clock, 3, net::kFlagRelayed, 2, net[2].at);
  int32_t from = 0;
  const unsigned char* r = net[0].PopApp(&from);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[2], 7);
  EXPECT_EQ(from, 2);
}

TEST(NetTransport, ASendTimeFromTheFutureDoesNotShutAPeerOut) {
  SimNet net(2);
  Mesh(net, 2);
  while (net[0].PopApp()) {
  }
  const uint32_t sent = net[1].transport->Now();
  net[0].Inject(net[1].Id(), Changes(1), sent + 10, 1, 0, 0, net[1].at);
  ASSERT_NE(net[0].PopApp(), nullptr);
  // Someone else's datagram in the peer's name, stamped an hour ahead: not
  // taken, and the peer's own next datagram still is.
  net[0].Inject(net[1].Id(), Changes(2), sent + 3600000, 2, 0, 0, net[1].at);
  EXPECT_EQ(net[0].PopApp(), nullptr);
  net[0].Inject(net[1].Id(), Changes(3), sent + 20, 3, 0, 0, net[1].at);
  const unsigned char* r = net[0].PopApp();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[2], 3);
}

TEST(NetTransport, ADatagramThatCameLateDoesNotShutThePeerOut) {
  SimNet net(2);
  Mesh(net, 2);
  net.Run(200);
  while (net[0].PopApp()) {
  }
  // Machine 0 hears nothing for two seconds (its receiver stalled), then
  // gets a datagram the peer sent 1.5 s ago and the peer's newest.
  net.drop = [](int from, int, const std::vector<unsigned char>&) { return from == 1; };
  net.Run(2000);
  const uint32_t now = net[0].transport->Now();
  net[0].Inject(net[1].Id(), Changes(1), now - 1500, 1, 0, 0, net[1].at);
  net[0].Inject(net[1].Id(), Changes(2), now, 2, 0, 0, net[1].at);
  std::vector<uint32_t> got;
  while (const unsigned char* r = net[0].PopApp()) got.push_back(LoadLE32(r + 2));
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 2}));
  // And the pair goes on.
  net.drop = nullptr;
  net.Run(6000);
  EXPECT_FALSE(net[0].transport->IsClosed(2));
  EXPECT_FALSE(net[1].transport->IsClosed(1));
}

TEST(NetTransport, DatagramsInAPeersNameFromElsewhereChangeNothing) {
  SimNet net(2);
  Mesh(net, 2);
  net.Run(200);
  while (net[0].PopApp()) {
  }
  // A packet to the peer stays outstanding while machine 0's datagrams are
  // lost.
  bool lose = true;
  net.drop = [&](int from, int, const std::vector<unsigned char>&) { return lose && from == 0; };
  net[0].transport->Send(2, Changes(1).data(), true);
  const NetConnection* peer = net[0].transport->Find(2);
  ASSERT_TRUE(net.RunUntil([&] { return peer->OutstandingCount() == 1; }, 200));

  // What a stranger who knows the peer's machine id sends, from an address
  // of its own: none of it reaches the connection.
  const p::Ipv4Endpoint stranger{p::HostToNet32(0x7f000001u), p::HostToNet16(40999)};
  const uint32_t t = net[1].transport->Now();
  std::vector<unsigned char> block = Record(net::kRecordReliableBlock, {uint8_t(net[1].transport->Find(1)->ReliableCounter())});
  const std::vector<unsigned char> changes = Changes(66);
  block.insert(block.end(), changes.begin(), changes.end());
  block.push_back(net::kRecordEndMark);
  const struct {
    const char* what;
    std::vector<unsigned char> records;
    uint32_t sendTime;
    uint8_t flags;
    uint16_t relayPeer;
  } forged[] = {
      {"a hello with the smallest nonce", Record(net::kRecordHello, std::vector<unsigned char>(8, 0)), t,
       net::kFlagHandshake, 0},
      {"the peer's next reliable block", block, t, 0, 0},
      {"an ack of the packet outstanding", Record(net::kRecordAck, {uint8_t(peer->OutstandingNumber(0))}), t, 0, 0},
      {"a send time just ahead of the peer's", Changes(67), t + 900, 0, 0},
      {"a datagram relayed from the peer", Changes(68), t, net::kFlagRelayed, 2},
  };
  for (const auto& f : forged) {
    SCOPED_TRACE(f.what);
    net[0].Inject(net[1].Id(), f.records, f.sendTime, 9, f.flags, f.relayPeer, stranger);
    EXPECT_EQ(peer->CurrentAddress(), net[1].at);
    EXPECT_EQ(peer->OutstandingCount(), 1);
    EXPECT_EQ(net[0].PopApp(), nullptr);
  }

  // The pair goes on as before: the peer's next reliable record arrives
  // (its block number was not taken), and so does the lost one.
  lose = false;
  net[1].transport->Send(1, Changes(5).data(), true);
  std::vector<uint32_t> at0, at1;
  net.RunUntil(
      [&] {
        while (const unsigned char* r = net[0].PopApp()) at0.push_back(LoadLE32(r + 2));
        while (const unsigned char* r = net[1].PopApp()) at1.push_back(LoadLE32(r + 2));
        return !at0.empty() && !at1.empty();
      },
      3000);
  EXPECT_EQ(at0, std::vector<uint32_t>{5});
  EXPECT_EQ(at1, std::vector<uint32_t>{1});
  EXPECT_FALSE(peer->Closed());
}

TEST(NetTransport, AFloodOfDatagramsForTheOnlineKitLeavesTheNetworkHeapAndThePeersAlone) {
  SimNet net(2);
  Mesh(net, 2);
  // Nobody reads them: the kit's datagrams wait in their ring, each with a
  // block of the network heap.
  for (int i = 0; i < 2000; ++i) {
    net::PacketBuffer* d = net[0].transport->NewReceiveBuffer();
    ASSERT_NE(d, nullptr) << i;
    std::memset(d->Data(), 0x55, 1400);
    d->Data()[0] = 0xFE;
    d->Data()[1] = 0xFD;
    net[0].transport->ReceiveFromSocket(d, 1400, net[1].at);
  }
  net.Step();
  EXPECT_FALSE(net[0].context.pools.IsNetworkHeapVeryLow());
  EXPECT_FALSE(net[0].transport->IsClosed(2));
  net[1].transport->Send(1, Changes(9).data(), true);
  ASSERT_TRUE(net.RunUntil([&] { return net[0].PopApp() != nullptr; }, 500));
}

TEST(NetTransport, ReliableRecordsSurviveLossDuplicationAndReorderingWhileTheNumbersWrap) {
  SimNet net(2);
  Mesh(net, 2);
  net.routes = true;
  net.Impair({0.2, 0.1, 0.1, 40, 60}, 7);
  // One record every 40 ms: most reliable packets carry one or two.
  constexpr uint32_t kRecords = 2500;
  uint32_t queued = 0, steps = 0;
  std::vector<uint32_t> got;
  const bool done = net.RunUntil(
      [&] {
        if (queued < kRecords && steps++ % 4 == 0) net[0].transport->Send(2, Changes(queued++).data(), true);
        while (const unsigned char* r = net[1].PopApp()) got.push_back(LoadLE32(r + 2));
        // Machine 0 reads its records too: an unread window holds back
        // the peer's blocks.
        while (net[0].PopApp()) {
        }
        return got.size() >= kRecords;
      },
      600000);
  ASSERT_TRUE(done) << got.size();
  for (uint32_t i = 0; i < kRecords; ++i) ASSERT_EQ(got[i], i);
  const NetConnection* ba = net[1].transport->Find(1);
  EXPECT_FALSE(ba->Closed());
  // Both 8-bit numbers went round several times.
  EXPECT_GT(ba->PacketSequence(), 3u * 256u);
  EXPECT_GT(ba->ReliableSequence(), 3u * 256u);
}

TEST(NetTransport, EqualRelayCandidatesGoToTheLowestPeerId) {
  // Machines 0 and 1 cannot reach each other; 2 (peer 4) and 3 (peer 3)
  // reach both and cost the same.
  SimNet net(4);
  const int32_t ids[] = {1, 2, 4, 3};
  for (int i = 0; i < 4; ++i) net[i].transport->SetOwnPeer(ids[i], i == 0);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      if (a != b) net.Link(a, b, ids[b], false);
  net.routes = true;
  net.drop = [](int from, int to, const std::vector<unsigned char>&) { return from + to == 1 && from != to; };
  NetConnection* ab = net[0].transport->Find(2);
  ASSERT_TRUE(net.RunUntil([&] { return ab->RelayPeerId() != -1; }, 5000));
  EXPECT_EQ(ab->RelayPeerId(), 3);
  EXPECT_EQ(net[1].transport->Find(1)->RelayPeerId(), 3);
  // Machines 2 and 3 could relay the pair: each counts two more streams.
  EXPECT_EQ(net[2].transport->StreamCount(), 5u);
}

// Four streams need 16,560 bytes per second: the floor of 8,192 and a
// measured 16,000 both fall short.
TEST(NetTransport, CapacityBelowTheStreamsStartsOneProbeOf20Seconds) {
  for (uint32_t capacity : {0u, 16000u}) {
    SCOPED_TRACE(capacity);
    SimNet net(5);
    Mesh(net, 5);
    net.routes = true;
    net::NetTransport& t = *net[0].transport;
    if (capacity) t.Estimator().SetCapacity(capacity);
    t.SetMonitoring(true);
    EXPECT_FALSE(t.CapacityCapMode());
    net.Step();
    net.Step();
    EXPECT_EQ(t.StreamCount(), 4u);
    ASSERT_TRUE(t.ProbeRunning());
    for (int peer = 2; peer <= 5; ++peer) EXPECT_TRUE(t.Find(peer)->Probing());
    for (int i = 1; i < 5; ++i) Drain(net[i], 0);
    net.Run(19800);
    EXPECT_TRUE(t.ProbeRunning());
    EXPECT_FALSE(t.CapacityCapMode());
    ASSERT_TRUE(net.RunUntil([&] { return !t.ProbeRunning(); }, 400));
    EXPECT_TRUE(t.CapacityCapMode());
    EXPECT_FALSE(t.BudgetMode());
    for (int peer = 2; peer <= 5; ++peer) EXPECT_TRUE(t.Find(peer)->Probed());
    net.Run(500);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(Drain(net[i], net::kRecordCapacity), std::vector<int32_t>{1}) << i;
    // Every connection is probed: no second probe.
    net.Run(1000);
    EXPECT_FALSE(t.ProbeRunning());
  }
}

TEST(NetTransport, NoProbeWhileTheCapacityCoversTheStreams) {
  SimNet net(2);
  Mesh(net, 2);
  net.routes = true;
  net[0].transport->SetMonitoring(true);
  net.Run(100);
  EXPECT_EQ(net[0].transport->StreamCount(), 1u);
  EXPECT_FALSE(net[0].transport->ProbeRunning());

  // Exactly what four streams need is enough.
  SimNet four(5);
  Mesh(four, 5);
  four.routes = true;
  four[0].transport->Estimator().SetCapacity(4 * net::NetTransport::kStreamCapacity);
  four[0].transport->SetMonitoring(true);
  four.Run(100);
  EXPECT_EQ(four[0].transport->StreamCount(), 4u);
  EXPECT_FALSE(four[0].transport->ProbeRunning());
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

TEST(NetTransport, ANearlyFullNetworkHeapClosesEveryConnection) {
  SimNet net(3);
  Mesh(net, 3);
  net.Run(100);
  BinnedHeap& heap = net[0].context.pools.NetworkHeap();
  std::vector<void*> taken;
  while (!net[0].context.pools.IsNetworkHeapVeryLow()) taken.push_back(heap.AllocLocked(2048));
  net[0].transport->Advance();
  EXPECT_TRUE(net[0].transport->IsClosed(2));
  EXPECT_TRUE(net[0].transport->IsClosed(3));
  for (void* block : taken) heap.FreeLocked(block);
  EXPECT_EQ(Drain(net[0], net::kRecordConnectionLost), (std::vector<int32_t>{2, 3}));
}

}  // namespace
}  // namespace vv
