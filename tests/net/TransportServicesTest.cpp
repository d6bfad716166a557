/*
 * Checks how the transport passes traffic to the services around it: kit datagrams read from the
 * socket, raw datagrams sent as they are, voice blocks carried with game records, and requests for
 * NAT negotiation. The recording doubles keep what the transport hands them, and a test installs
 * them through SetServices before it makes traffic. Some tests then let SimNet step whole
 * machines, while others call Advance and ComposeNext themselves to control when a connection is
 * due. Voice also depends on the context's session pointer, which the tests set and clear by hand.
 */
#include "net/transport/TransportServices.h"

#include <gtest/gtest.h>

#include "TransportSim.h"
#include "net/NetworkParts.h"

namespace vv {
namespace {

namespace p = platform;
using test::SimNet;

// Both methods copy the bytes, so a test can compare them after the transport has released its
// buffers. They share source, which therefore holds the sender of the last datagram of either
// kind.
struct RecordingKit : net::NetServiceKit {
  void ParseQueryReport(const unsigned char* b, size_t n, const p::Ipv4Endpoint& from) override {
    queries.emplace_back(b, b + n);
    source = from;
  }
  void ParseNatNegotiation(const unsigned char* b, size_t n, const p::Ipv4Endpoint& from) override {
    nat.emplace_back(b, b + n);
    source = from;
  }
  std::vector<std::vector<unsigned char>> queries, nat;
  p::Ipv4Endpoint source;
};

// The block's second byte is the low byte of the peer it was written for, while ReadVoiceBlock
// stores the peer it came from, so one received block shows both ends. Empty blocks are not
// recorded.
struct RecordingVoice : net::NetVoiceHooks {
  size_t WriteVoiceBlock(unsigned char* out, size_t room, int32_t peer) override {
    EXPECT_EQ(room, net::kVoiceRoom);
    out[0] = 0x56;
    out[1] = static_cast<unsigned char>(peer);
    out[2] = 0x99;
    return 3;
  }
  void ReadVoiceBlock(const unsigned char* b, size_t n, int32_t peer) override {
    if (n) blocks.push_back({peer, std::vector<unsigned char>(b, b + n)});
  }
  std::vector<std::pair<int32_t, std::vector<unsigned char>>> blocks;
};

struct RecordingNat : net::NetNatCoordinator {
  void Negotiate(int32_t peer, int32_t own) override { asks.push_back({peer, own}); }
  std::vector<std::pair<int32_t, int32_t>> asks;
};

struct LiveSession : NetSessionPart {
  void Update(int32_t) override {}
  void Reset() override {}
  bool Idle() const override { return true; }
};

// The length goes beside the buffer instead of being set on it, unlike SimMachine::Inject. The
// buffer is handed over and not released here, so the live buffer count shows whether the
// transport let go of it.
void FromSocket(test::SimMachine& m, std::vector<unsigned char> bytes, const p::Ipv4Endpoint& from) {
  net::PacketBuffer* d = m.transport->NewReceiveBuffer();
  std::copy(bytes.begin(), bytes.end(), d->Data());
  m.transport->ReceiveFromSocket(d, bytes.size(), from);
}

TEST(TransportServices, KitDatagramsAreSortedByTheirFirstBytesAndOthersReleased) {
  SimNet net(1);
  RecordingKit kit;
  net[0].transport->SetServices(&kit, nullptr, nullptr);
  const p::Ipv4Endpoint from{p::HostToNet32(0x7f000001u), p::HostToNet16(27900)};
  FromSocket(net[0], {0xFE, 0xFD, 0x09, 1, 2, 3}, from);
  FromSocket(net[0], {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2, 7}, from);
  FromSocket(net[0], {0xFD, 0xFC, 0x1E, 0x66}, from);  // too short to be either: a bad game datagram
  FromSocket(net[0], {0xFE}, from);
  net[0].transport->DeliverServicePackets();
  ASSERT_EQ(kit.queries.size(), 1u);
  EXPECT_EQ(kit.queries[0], (std::vector<unsigned char>{0xFE, 0xFD, 0x09, 1, 2, 3}));
  ASSERT_EQ(kit.nat.size(), 1u);
  EXPECT_EQ(kit.nat[0].size(), 7u);
  EXPECT_EQ(kit.source, from);
  // Nothing is delivered twice, and nothing is left held.
  net[0].transport->DeliverServicePackets();
  // One query and one negotiation packet make 2, and the second delivery must not raise that. The
  // count of live buffers also covers the two short datagrams that reached neither list.
  EXPECT_EQ(kit.queries.size() + kit.nat.size(), 2u);
  EXPECT_EQ(net[0].context.pools.Packets()->LiveBuffers(), 0u);
}

TEST(TransportServices, RawDatagramsLeaveWithExactlyTheirBytes) {
  SimNet net(1);
  const p::Ipv4Endpoint to{p::HostToNet32(0x7f000001u), p::HostToNet16(27901)};
  // Three bytes are fewer than the datagram header that Inject fills in, so an added header or
  // padding would show in the comparison. The pattern wraps at 256: byte 37 is 259 - 256 = 3.
  for (size_t n : {size_t(3), size_t(200)}) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7);
    net[0].transport->QueueRawDatagram(to, bytes.data(), n);
    p::Ipv4Endpoint where;
    net::PacketBuffer* d = net[0].transport->TakeRaw(&where);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(where, to);
    EXPECT_EQ(std::vector<unsigned char>(d->Data(), d->Data() + d->Length()), bytes);
    // TakeRaw leaves the buffer with the caller, who has to release it.
    d->Release();
  }
}

TEST(TransportServices, VoiceBlocksRideBehindTheRecordsOnlyWithASession) {
  SimNet net(2);
  RecordingVoice voice[2];
  LiveSession session;
  for (int i = 0; i < 2; ++i) {
    net[i].transport->SetOwnPeer(i + 1, i == 0);
    net[i].transport->SetServices(nullptr, &voice[i], nullptr);
  }
  net.Link(0, 1, 2);
  net.Link(1, 0, 1);
  // The voice hooks are installed and the links established, but with no session on either machine
  // no block may arrive.
  net.Run(100);
  EXPECT_TRUE(voice[1].blocks.empty());
  net[0].context.session = &session;
  net[1].context.session = &session;
  net[0].transport->Send(2, test::Record(net::kRecordObjectChanges, {1, 2, 3}).data(), true);
  net.Run(100);
  ASSERT_FALSE(voice[1].blocks.empty());
  // Machine 0 is peer 1 and writes for peer 2, so the block is filed under 1 and carries 2 in its
  // second byte.
  EXPECT_EQ(voice[1].blocks[0].first, 1);
  EXPECT_EQ(voice[1].blocks[0].second, (std::vector<unsigned char>{0x56, 2, 0x99}));
  // The records in front of the block still arrive.
  EXPECT_NE(net[1].PopApp(), nullptr);
  // The session is declared after net and is destroyed before it, so the machines must not keep
  // pointing at it.
  net[0].context.session = nullptr;
  net[1].context.session = nullptr;
}

// Voice captured between network ticks: a connection that is not due for
// a send still gets a datagram while the voice has frames for its peer.
TEST(TransportServices, FramesWaitingForAPeerSendToItBetweenTicks) {
  struct WaitingVoice : RecordingVoice {
    bool HasVoiceFor(int32_t peer) override { return waiting && peer == 2; }
    bool waiting = false;
  };
  SimNet net(2);
  WaitingVoice voice;
  LiveSession session;
  net[0].transport->SetOwnPeer(1, true);
  net[1].transport->SetOwnPeer(2, false);
  net[0].transport->SetServices(nullptr, &voice, nullptr);
  net.Link(0, 1, 2);
  net.Link(1, 0, 1);
  net[0].context.session = &session;
  net.Run(200);
  p::Ipv4Endpoint to;
  for (bool waiting : {false, true}) {
    // The clock is moved by hand because SimNet::Step would also call MarkAllSendDue, and a due
    // connection would send with or without voice. Here only the waiting flag differs between the
    // two rounds.
    net.clock += 100;
    net[0].transport->Advance();
    voice.waiting = waiting;
    net::PacketBuffer* d = net[0].transport->ComposeNext(&to);
    EXPECT_EQ(d != nullptr, waiting);
    if (d) d->Release();
  }
  net[0].context.session = nullptr;
}

// Voice waiting for a peer whose connection builds no datagram (still
// reaching it, or closed): the pass ends instead of picking it for ever.
TEST(TransportServices, VoiceWaitingForAPeerThatTakesNoDatagramEndsThePass) {
  struct WaitingVoice : RecordingVoice {
    bool HasVoiceFor(int32_t peer) override { return peer == 2; }
  };
  SimNet net(2);
  WaitingVoice voice;
  LiveSession session;
  net[0].transport->SetOwnPeer(1, true);
  net[0].transport->SetServices(nullptr, &voice, nullptr);
  net.drop = [](int, int, const std::vector<unsigned char>&) { return true; };
  // With known false the link gets no established address, so the connection is still reaching its
  // peer while the voice claims frames for it.
  net.Link(0, 1, 2, false);
  net[0].context.session = &session;
  p::Ipv4Endpoint to;
  int datagrams = 0;
  for (int pass = 0; pass < 3; ++pass) {
    net.clock += 10;
    net[0].transport->Advance();
    // Hellos may leave; the pass then runs out.
    while (net::PacketBuffer* d = net[0].transport->ComposeNext(&to)) {
      d->Release();
      // The count runs over all three passes, so at most nine datagrams may leave in total. The
      // limit also stops the test if ComposeNext never returns null.
      ASSERT_LT(++datagrams, 10);
    }
  }
  net[0].transport->Find(2)->Close();
  net.clock += 10;
  net[0].transport->Advance();
  EXPECT_EQ(net[0].transport->ComposeNext(&to), nullptr);
  net[0].context.session = nullptr;
}

TEST(TransportServices, OnlinePeerSilentPastTheHandshakeAsksForNatNegotiationOnce) {
  SimNet net(2);
  RecordingNat nat;
  net[0].transport->SetOwnPeer(1, true);
  net[0].transport->SetOnlineSession(true);
  net[0].transport->SetServices(nullptr, nullptr, &nat);
  net.drop = [](int, int, const std::vector<unsigned char>&) { return true; };
  net.Link(0, 1, 2, false);
  net::NetConnection* c = net[0].transport->Find(2);
  EXPECT_EQ(c->Nat(), net::NetConnection::kNatWanted);
  // This is 220 steps with every datagram dropped, yet the coordinator may be asked only once.
  net.Run(2200);
  ASSERT_EQ(nat.asks.size(), 1u);
  EXPECT_EQ(nat.asks[0], (std::pair<int32_t, int32_t>{2, 1}));
  EXPECT_EQ(c->Nat(), net::NetConnection::kNatNegotiating);
  // The connection counts as established though nothing was ever received, so only Direct tells
  // whether the peer has been reached.
  EXPECT_TRUE(c->Established());
  EXPECT_FALSE(c->Direct());

  // Negotiation found an address: hellos go there, and the answer there
  // makes the connection direct.
  net.drop = nullptr;
  // The filter is lifted first so that hellos to the negotiated address get through. Machine 1
  // then needs its own link back to peer 1.
  c->SetNatState(net::NetConnection::kNatNegotiated, net[1].at);
  net.Link(1, 0, 1, false);
  ASSERT_TRUE(net.RunUntil([&] { return c->Direct(); }, 1000));
  EXPECT_EQ(c->CurrentAddress(), net[1].at);
  EXPECT_EQ(nat.asks.size(), 1u);
}

}  // namespace
}  // namespace vv
