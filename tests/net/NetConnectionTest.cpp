#include "net/transport/NetConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "TransportSim.h"

namespace vv {
namespace {

using net::NetConnection;
using test::Changes;
using test::Record;
using test::SimNet;
namespace p = platform;

uint32_t NumberOf(const unsigned char* r) { return LoadLE32(r + 2); }

std::vector<unsigned char> Block(uint8_t number, const std::vector<unsigned char>& records) {
  std::vector<unsigned char> b{net::kRecordReliableBlock, 1, number};
  b.insert(b.end(), records.begin(), records.end());
  b.push_back(0);
  return b;
}

// The top-level records of a datagram (an end mark is a one-byte record).
std::vector<std::vector<unsigned char>> TopRecords(const std::vector<unsigned char>& d) {
  std::vector<std::vector<unsigned char>> out;
  const size_t end = std::min(d.size(), size_t(2 + LoadLE16(d.data())));
  for (size_t at = net::kDatagramHeaderSize; at < end;) {
    const size_t n = d[at] == 0 ? 1 : size_t(d[at + 1]) + 2;
    out.emplace_back(d.begin() + long(at), d.begin() + long(std::min(end, at + n)));
    at += n;
  }
  return out;
}

// Machine 0 (peer 1) with an established connection to machine 1 (peer 2),
// which hears nothing: datagrams are injected by hand.
struct OneWay {
  OneWay() {
    net[0].transport->SetOwnPeer(1, true);
    net[1].transport->SetOwnPeer(2, false);
    net.Link(0, 1, 2);
    net.drop = [this](int, int, const std::vector<unsigned char>& d) {
      sent.push_back(d);
      return true;
    };
    connection = net[0].transport->Find(2);
  }
  void Inject(const std::vector<unsigned char>& records, uint32_t sendTime = 0) {
    net[0].Inject(net[1].Id(), records, sendTime ? sendTime : net.clock, 0, 0, 0, net[1].at);
  }
  // A time echo that gives a round trip of `rtt` ms.
  void SetRoundTrip(uint32_t rtt) {
    std::vector<unsigned char> echo = Record(net::kRecordTimeEcho, std::vector<unsigned char>(10));
    StoreLE32(echo.data() + 2, net[0].transport->Now() - rtt);
    Inject(echo);
  }
  bool AckSent(uint8_t n) const {
    for (const auto& d : sent)
      for (const auto& r : TopRecords(d))
        if (r.size() == 3 && r[0] == net::kRecordAck && r[2] == n) return true;
    return false;
  }

  SimNet net{2};
  NetConnection* connection = nullptr;
  std::vector<std::vector<unsigned char>> sent;
};

// Machines 0 (peer 1, the host) and 1 (peer 2) opening to each other at
// once, neither yet knowing where the other is: their two connections.
std::pair<NetConnection*, NetConnection*> OpeningAtOnce(SimNet& net) {
  net[0].transport->SetOwnPeer(1, true);
  net[1].transport->SetOwnPeer(2, false);
  net.Link(0, 1, 2, false);
  net.Link(1, 0, 1, false);
  return {net[0].transport->Find(2), net[1].transport->Find(1)};
}

TEST(NetConnection, MachinesOpeningAtOnceSettleOnTheSmallerNonceBothDirect) {
  SimNet net(2);
  const auto [first, second] = OpeningAtOnce(net);
  NetConnection* a = first;
  NetConnection* b = second;
  ASSERT_NE(a->Nonce(), b->Nonce());
  const uint32_t smaller = std::min(a->Nonce(), b->Nonce());
  ASSERT_TRUE(net.RunUntil([&] { return a->Established() && b->Established(); }, 1000));
  net.Run(300);
  for (NetConnection* c : {a, b}) {
    EXPECT_TRUE(c->Established());
    EXPECT_TRUE(c->Direct());
    EXPECT_TRUE(c->NonceAgreed());
    EXPECT_EQ(c->Nonce(), smaller);
    EXPECT_FALSE(c->Closed());
  }
  EXPECT_EQ(a->CurrentAddress(), net[1].at);
  EXPECT_EQ(b->CurrentAddress(), net[0].at);
}

// A stranger who knows a member's machine id sends hellos in its name from
// an address of its own, with the smallest nonce, accepting, while the
// link forms and after: the link stays the member's, direct, at the
// member's address, on the nonce the two agreed.
TEST(NetConnection, HellosInAPeersNameFromAStrangersAddressMoveNothing) {
  SimNet net(2);
  const auto [first, second] = OpeningAtOnce(net);
  NetConnection* a = first;
  NetConnection* b = second;
  const uint32_t smaller = std::min(a->Nonce(), b->Nonce());
  const p::Ipv4Endpoint stranger = {p::HostToNet32(0x0A090909u), p::HostToNet16(4000)};
  const auto forge = [&](uint8_t accept) {
    const std::vector<unsigned char> hello{net::kRecordHello, 8, 0, 0, 0, 0, accept, 0, 0, 0};
    net[0].Inject(net[1].Id(), hello, net.clock, 0, net::kFlagHandshake, 0, stranger);
  };
  forge(0);
  forge(1);
  ASSERT_TRUE(net.RunUntil([&] { return a->Established() && b->Established(); }, 1000));
  for (int i = 0; i < 5; ++i) {
    forge(0);
    forge(1);
    net.Run(50);
  }
  for (NetConnection* c : {a, b}) {
    EXPECT_TRUE(c->Direct());
    EXPECT_FALSE(c->Closed());
    EXPECT_EQ(c->Nonce(), smaller);
  }
  EXPECT_EQ(a->CurrentAddress(), net[1].at);
  EXPECT_EQ(b->CurrentAddress(), net[0].at);
}

// The relay checks each datagram's seal for the hop from its sender and
// seals it again for the hop to the receiver.
TEST(NetConnection, SilentPeerIsReachedThroughARelayAndItsRecordsArriveRelayed) {
  SimNet net(3);
  net.sealed = true;
  for (int i = 0; i < 3; ++i) net[i].transport->SetOwnPeer(i + 1, i == 0);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      if (a != b) net.Link(a, b, b + 1, false);
  net.routes = true;
  net.drop = [](int from, int to, const std::vector<unsigned char>&) { return from + to == 1; };
  int relayedToB = 0;
  net.seen = [&](int from, int to, const std::vector<unsigned char>& d) {
    if (from == 2 && to == 1 && (d[net::header::kFlags] & net::kFlagRelayed)) {
      EXPECT_EQ(LoadLE16(d.data() + net::header::kRelayPeer), 1);
      ++relayedToB;
    }
  };
  NetConnection* ab = net[0].transport->Find(2);
  net.Run(1900);
  EXPECT_FALSE(ab->Established());
  ASSERT_TRUE(net.RunUntil([&] { return ab->Established(); }, 300));
  EXPECT_FALSE(ab->Direct());
  ASSERT_TRUE(net.RunUntil([&] { return ab->RelayPeerId() == 3; }, 3000));

  for (uint32_t i = 0; i < 50; ++i) net[0].transport->Send(2, Changes(i).data(), true);
  uint32_t next = 0;
  int32_t from = 0;
  ASSERT_TRUE(net.RunUntil(
      [&] {
        while (const unsigned char* r = net[1].PopApp(&from)) {
          EXPECT_EQ(from, 1);
          EXPECT_EQ(NumberOf(r), next++);
        }
        return next == 50;
      },
      3000));
  EXPECT_GT(relayedToB, 0);
  EXPECT_FALSE(ab->Closed());
  EXPECT_FALSE(net[1].transport->Find(1)->Closed());
  // "Relayed from peer 1" from the relay's own address, without the relay's
  // seal: not the relay's, so not peer 1's either.
  const uint64_t unproved = net[1].transport->DatagramsUnproved();
  net[1].Inject(net[0].Id(), Changes(99), net.clock, 0, net::kFlagRelayed, 1, net[2].at);
  EXPECT_EQ(net[1].PopApp(), nullptr);
  EXPECT_EQ(net[1].transport->DatagramsUnproved(), unproved + 1);
}

TEST(NetConnection, JoinTargetSilentForTheJoinTimeOutFailsTheJoin) {
  SimNet net(2);
  net.drop = [](int, int, const std::vector<unsigned char>&) { return true; };
  unsigned char join[NetConnection::kJoinRecordSize] = {net::kRecordJoinRequest, NetConnection::kJoinRecordSize - 2};
  ASSERT_EQ(net[0].transport->AddConnection(3000, net[1].Block(), 0, nullptr, join), 0);
  NetConnection* target = net[0].transport->Find(0);
  net.Run(2900);
  EXPECT_FALSE(target->Closed());
  net.Run(200);
  EXPECT_TRUE(target->Closed());
  EXPECT_FALSE(target->Established());
  const unsigned char* lost = net[0].PopApp();
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost[0], net::kRecordConnectionLost);
  EXPECT_EQ(LoadLE32(lost + 2), 0u);
}

// Machine 1 joins machine 0 (peer 1, the host) with a time-out of
// `timeoutMs`: its join record carries its key.
struct Joining {
  Joining(SimNet& net, int32_t timeoutMs) : net(net) {
    net[0].transport->SetOwnPeer(1, true);
    std::memcpy(join + NetConnection::kJoinKeyAt, net[1].transport->PublicKey(), net::kSealKeySize);
    if (net[1].transport->AddConnection(timeoutMs, net[0].Block(), 0, nullptr, join) == 0)
      target = net[1].transport->Find(0);
  }
  // Whether the host has read a join record.
  bool HostHeardJoin() {
    const unsigned char* r = net[0].transport->PopReceived(&heardFrom, &block);
    return r && r[0] == net::kRecordJoinRequest;
  }
  // The host's answer, as the membership gives it: a connection where the
  // join came from and the admission with the host's key on it. The
  // joiner's peer id, -1 when the host could not open one.
  int32_t Answer() {
    const int32_t joiner =
        net[0].transport->AddConnection(2000, block, -1, &net[1].at, nullptr, join + NetConnection::kJoinKeyAt);
    if (joiner < 0) return joiner;
    unsigned char ownId[2 + NetConnection::kOwnIdLength] = {net::kRecordOwnId, NetConnection::kOwnIdLength,
                                                            uint8_t(joiner), 0, 0, 0, 1, 0, 0, 0};
    std::memcpy(ownId + NetConnection::kOwnIdKeyAt, net[0].transport->PublicKey(), net::kSealKeySize);
    net[0].transport->Send(joiner, ownId, true);
    return joiner;
  }

  SimNet& net;
  unsigned char join[NetConnection::kJoinRecordSize] = {net::kRecordJoinRequest, NetConnection::kJoinRecordSize - 2};
  NetConnection* target = nullptr;
  int32_t heardFrom = 0;
  net::NetAddressBlock block;
};

// The host's first datagram to a joiner, with its admission, is lost. The
// round trip is not measured yet, so the packet's own resend would wait
// 2.5 s; the joiner's repeated join records bring it again at once, though
// not once for each of them.
TEST(NetConnection, AJoinerWhoseAdmissionIsLostGetsItAgainWhileItsJoinRecordRepeats) {
  SimNet net(2);
  Joining joining(net, 5000);
  NetConnection* target = joining.target;
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(net.RunUntil([&] { return joining.HostHeardJoin(); }, 200));
  int admissions = 0;
  net.drop = [&](int from, int, const std::vector<unsigned char>& d) {
    if (from != 0) return false;
    for (const auto& r : TopRecords(d))
      if (r[0] == net::kRecordReliableBlock) return ++admissions == 1;
    return false;
  };
  const int32_t joiner = joining.Answer();
  ASSERT_GE(joiner, 1);
  ASSERT_TRUE(net.RunUntil([&] { return target->Established(); }, 600)) << admissions << " sends of the admission";
  EXPECT_LE(admissions, 2);
  EXPECT_TRUE(target->Direct());
  ASSERT_TRUE(net.RunUntil([&] { return net[0].transport->Find(joiner)->OutstandingCount() == 0; }, 300));
  // The joiner learnt the host's key from the admission: the link is sealed
  // both ways.
  EXPECT_TRUE(target->Sealed());
  EXPECT_TRUE(net[0].transport->Find(joiner)->Sealed());
  // The joiner's repeated join records were taken as such by the host, not
  // as forgeries (the joiner, before it had the key, could prove none of
  // the host's datagrams that did not bring it).
  EXPECT_EQ(net[0].transport->DatagramsUnproved(), 0u);
}

// The host answers late in the joiner's wait, while the joiner's transport
// is kept from running for seconds (a starved process): the answer waits
// in its socket. The pass after the gap counts at most a second of it, as
// the time-out does, so the joiner reads the answer instead of giving the
// host up; a target that stays silent still fails the join in its time.
TEST(NetConnection, AJoinerStarvedForSecondsReadsTheAnswerThatCameMeanwhile) {
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered);
    SimNet net(2);
    Joining joining(net, 3000);
    NetConnection* target = joining.target;
    ASSERT_NE(target, nullptr);
    // The host is not there yet for the first 1.5 s.
    net.drop = [](int from, int, const std::vector<unsigned char>&) { return from == 1; };
    net.Run(1500);
    net.drop = nullptr;
    ASSERT_TRUE(net.RunUntil([&] { return joining.HostHeardJoin(); }, 200));
    net.frozen = [](int machine) { return machine == 1; };
    if (answered) {
      ASSERT_GE(joining.Answer(), 1);
    }
    net.Run(4000);
    net.frozen = nullptr;
    net.Step();
    EXPECT_EQ(target->Established(), answered);
    EXPECT_FALSE(target->Closed());
    if (answered) continue;
    // Unanswered, the wait runs out in the joiner's own passes.
    net.drop = [](int, int, const std::vector<unsigned char>&) { return true; };
    ASSERT_TRUE(net.RunUntil([&] { return target->Closed(); }, 1500));
    EXPECT_EQ(target->ClosedWhy(), NetConnection::CloseReason::kNoAnswer);
  }
}

// One machine gave up reaching the other by hellos and went through a relay
// before the other even began (a member told late of a joiner): the late
// one's hellos make both direct, whichever nonce is the smaller.
TEST(NetConnection, APeerGoneThroughARelayAnswersTheHellosOfOneThatBeganLate) {
  for (int early : {0, 1}) {
    SCOPED_TRACE(early);
    SimNet net(2);
    net[0].transport->SetOwnPeer(1, true);
    net[1].transport->SetOwnPeer(2, false);
    const int late = 1 - early;
    net.Link(early, late, late + 1, false);
    NetConnection* a = net[early].transport->Find(late + 1);
    net.Run(2100);
    ASSERT_TRUE(a->Established());
    ASSERT_FALSE(a->Direct());
    net.Link(late, early, early + 1, false);
    NetConnection* b = net[late].transport->Find(early + 1);
    ASSERT_TRUE(net.RunUntil([&] { return a->Direct() && b->Established() && b->Direct(); }, 1500))
        << "nonces " << a->Nonce() << " " << b->Nonce();
    EXPECT_EQ(a->Nonce(), b->Nonce());
    EXPECT_EQ(a->CurrentAddress(), net[late].at);
    EXPECT_EQ(b->CurrentAddress(), net[early].at);
  }
}

TEST(NetConnection, AnAckForAPacketNotOutstandingLowersEverySendCountByOneNotBelowOne) {
  OneWay w;
  w.SetRoundTrip(0);
  for (uint32_t i = 0; i < 3; ++i) {
    w.net[0].transport->Send(2, Changes(i).data(), true);
    w.net.Step();
  }
  ASSERT_EQ(w.connection->OutstandingCount(), 3);
  // Resent every 500 ms with a round trip of 0; the pings keep it open.
  for (int i = 0; i < 2; ++i) {
    w.net.Run(510);
    w.Inject({});
  }
  std::vector<int> before;
  for (int i = 0; i < 3; ++i) before.push_back(w.connection->OutstandingSends(i));
  ASSERT_GE(*std::min_element(before.begin(), before.end()), 3);
  for (int acks = 1; acks <= 4; ++acks) {
    w.Inject(Record(net::kRecordAck, {10}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.connection->OutstandingSends(i), std::max(before[size_t(i)] - acks, 1));
  }
  w.Inject(Record(net::kRecordAck, {1}));
  ASSERT_EQ(w.connection->OutstandingCount(), 2);
  EXPECT_EQ(w.connection->OutstandingNumber(0), 0u);
  EXPECT_EQ(w.connection->OutstandingNumber(1), 2u);
}

TEST(NetConnection, ResendTimerIsTheRoundTripCappedAt2000Plus500) {
  const struct {
    uint32_t rtt;
    int32_t timer;
  } cases[] = {{0, 500}, {120, 620}, {2000, 2500}, {3000, 2500}};
  for (const auto& c : cases) {
    OneWay w;
    w.SetRoundTrip(c.rtt);
    ASSERT_EQ(w.connection->RoundTrip(), c.rtt);
    w.net[0].transport->Send(2, Changes(1).data(), true);
    w.net.Step();
    ASSERT_EQ(w.connection->OutstandingCount(), 1);
    EXPECT_EQ(w.connection->OutstandingTimer(0), c.timer) << c.rtt;
  }
}

// A pass that comes after a stall (the transport's thread kept from
// running) sends before it reads what came meanwhile. It counts at most a
// second towards the resend timers, as towards the time-out: counted whole,
// every packet went out again before the ack that waited for it was read,
// and a run of such passes closed, over the resend limit, a link whose peer
// was heard all along.
TEST(NetConnection, AStalledPassCountsAtMostASecondTowardsTheResendTimers) {
  // Copies of block 0 (the link's own reports may add blocks of theirs).
  auto copiesOfFirst = [](const std::vector<std::vector<unsigned char>>& datagrams, size_t from) {
    int n = 0;
    for (size_t i = from; i < datagrams.size(); ++i)
      for (const auto& r : TopRecords(datagrams[i])) n += r[0] == net::kRecordReliableBlock && r[2] == 0;
    return n;
  };
  for (uint32_t stall : {1500u, 4000u, 30000u}) {
    OneWay w;
    w.SetRoundTrip(3000);  // a resend timer of 2,500 ms
    w.net[0].transport->Send(2, Changes(1).data(), true);
    w.net.Step();
    ASSERT_GE(w.connection->OutstandingCount(), 1);
    ASSERT_EQ(w.connection->OutstandingNumber(0), 0u);
    const size_t before = w.sent.size();
    w.net.Step(stall);
    EXPECT_EQ(copiesOfFirst(w.sent, before), 0) << stall;
    ASSERT_FALSE(w.connection->Closed()) << stall;
    EXPECT_EQ(w.connection->OutstandingTimer(0), 2500 - 1000) << stall;
    EXPECT_EQ(w.connection->OutstandingSends(0), 1) << stall;
    // The peer's ack that came during the stall, read after the pass.
    w.Inject(Record(net::kRecordAck, {0}));
    EXPECT_TRUE(w.connection->OutstandingCount() == 0 || w.connection->OutstandingNumber(0) != 0) << stall;
  }
  // The peer is heard after each of a run of 3 s stalls, its acks lost:
  // the resend limit counts the same seconds the time-out would.
  OneWay w;
  w.SetRoundTrip(3000);
  w.net[0].transport->Send(2, Changes(1).data(), true);
  w.net.Step();
  for (int pass = 0; pass <= NetConnection::kMaxSends; ++pass) {
    w.net.Step(3000);
    w.Inject({});
  }
  EXPECT_FALSE(w.connection->Closed());
  EXPECT_LE(w.connection->OutstandingSends(0), 5);
}

TEST(NetConnection, ReliableBlocksAreDeliveredInOrderAndFarAheadOnesAreNeitherAckedNorStored) {
  OneWay w;
  for (uint8_t n = 0; n < 5; ++n) w.Inject(Block(n, Changes(n)));
  for (uint32_t n = 0; n < 5; ++n) {
    const unsigned char* r = w.net[0].PopApp();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(NumberOf(r), n);
  }
  w.Inject(Block(5, Changes(5)));
  const unsigned char* r = w.net[0].PopApp();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(NumberOf(r), 5u);
  w.Inject(Block(7, Changes(7)));
  EXPECT_EQ(w.net[0].PopApp(), nullptr);
  w.Inject(Block(6, Changes(6)));
  for (uint32_t n : {6u, 7u}) {
    r = w.net[0].PopApp();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(NumberOf(r), n);
  }
  EXPECT_EQ(w.net[0].PopApp(), nullptr);

  // The window's base is 8 now: 40 is 32 ahead, 39 the last that fits.
  w.Inject(Block(40, Changes(40)));
  w.Inject(Block(39, Changes(39)));
  w.net.Step();
  EXPECT_FALSE(w.AckSent(40));
  EXPECT_TRUE(w.AckSent(39));
  EXPECT_FALSE(w.connection->Window().Used(40));
  EXPECT_TRUE(w.connection->Window().Used(39));
  // A duplicate is acknowledged again but delivered once.
  w.sent.clear();
  w.Inject(Block(6, Changes(6)));
  w.net.Step();
  EXPECT_TRUE(w.AckSent(6));
  EXPECT_EQ(w.net[0].PopApp(), nullptr);
}

// Sends reliable records of one block each until the connection has made
// `count` blocks, acknowledging each window in order; nothing is left out.
void MakeAckedBlocks(OneWay& w, uint32_t count) {
  std::vector<unsigned char> big = Record(net::kRecordObjectChanges, std::vector<unsigned char>(200, 0x5A));
  while (w.connection->ReliableCounter() < count) {
    const uint32_t target =
        w.connection->ReliableCounter() +
        std::min<uint32_t>(count - w.connection->ReliableCounter(), NetConnection::kMaxOutstanding);
    for (uint32_t n = w.connection->ReliableCounter(); n < target; ++n) w.net[0].transport->Send(2, big.data(), true);
    ASSERT_TRUE(w.net.RunUntil([&] { return w.connection->ReliableCounter() >= target; }, 1000));
    std::vector<unsigned char> acks;
    for (int i = 0; i < w.connection->OutstandingCount(); ++i) {
      const std::vector<unsigned char> ack = Record(net::kRecordAck, {uint8_t(w.connection->OutstandingNumber(i))});
      acks.insert(acks.end(), ack.begin(), ack.end());
    }
    w.Inject(acks);
  }
}

std::vector<uint32_t> Span(uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  for (uint32_t n = first; first <= last ? n <= last : n >= last; first <= last ? ++n : --n) out.push_back(n);
  return out;
}

std::vector<uint32_t> Joined(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A window of 32 blocks that crosses the 8-bit wrap (487 to 518, the wrap
// at 512) after blocks up to 486 went and were acknowledged, with the
// orders in which their numbers can come back: in order, newest first,
// past the wrap first after a stall, and behind the late copy of an ack
// for a block released a window before (a resend acknowledged again).
struct WrapOrder {
  const char* name;
  std::vector<uint32_t> numbers;
};
const WrapOrder kWrapOrders[] = {
    {"in order", Span(487, 518)},
    {"newest first", Span(518, 487)},
    {"past the wrap first", Joined({Span(512, 518), Span(487, 511)})},
    {"behind a late one", Joined({Span(487, 511), {436}, Span(512, 518)})},
    {"late ones between", Joined({Span(487, 500), {440, 470}, Span(512, 518), {455}, Span(501, 511)})},
};

TEST(NetConnection, AcksAcrossTheWrapReleaseTheirPacketsWhateverCameBefore) {
  for (const WrapOrder& order : kWrapOrders) {
    OneWay w;
    MakeAckedBlocks(w, 487);
    ASSERT_EQ(w.connection->OutstandingCount(), 0);
    ASSERT_EQ(w.connection->ReliableCounter(), 487u);
    std::vector<unsigned char> big = Record(net::kRecordObjectChanges, std::vector<unsigned char>(200, 0x5A));
    for (int i = 0; i < NetConnection::kMaxOutstanding; ++i) w.net[0].transport->Send(2, big.data(), true);
    ASSERT_TRUE(w.net.RunUntil([&] { return w.connection->OutstandingCount() == 32; }, 1000));
    ASSERT_EQ(w.connection->OutstandingNumber(31), 518u);
    for (uint32_t n : order.numbers) w.Inject(Record(net::kRecordAck, {uint8_t(n)}));
    EXPECT_EQ(w.connection->OutstandingCount(), 0) << order.name;
    // The next window is counted as well.
    MakeAckedBlocks(w, 600);
    EXPECT_EQ(w.connection->OutstandingCount(), 0) << order.name;
    EXPECT_FALSE(w.connection->Closed()) << order.name;
  }
}

// The receiving side of the same orders: blocks up to 486 came and were
// read, then the window across the wrap comes in the order given (a late
// copy of an old block is a resend that crossed its ack). Every block is
// acknowledged and delivered once, in order.
TEST(NetConnection, BlocksAcrossTheWrapAreDeliveredInOrderWhateverCameBefore) {
  for (const WrapOrder& order : kWrapOrders) {
    OneWay w;
    for (uint32_t n = 0; n < 487; ++n) {
      w.Inject(Block(uint8_t(n), Changes(n)));
      const unsigned char* r = w.net[0].PopApp();
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(NumberOf(r), n);
      if (n % 16 == 0) w.net.Step();
    }
    w.net.Step();
    w.sent.clear();
    for (uint32_t n : order.numbers) {
      w.Inject(Block(uint8_t(n), Changes(n)));
      w.net.Step();
    }
    w.net.Run(200);
    std::vector<uint32_t> got;
    while (const unsigned char* r = w.net[0].PopApp()) got.push_back(NumberOf(r));
    EXPECT_EQ(got, Span(487, 518)) << order.name;
    for (uint32_t n = 487; n <= 518; ++n) EXPECT_TRUE(w.AckSent(uint8_t(n))) << order.name << " " << n;
    EXPECT_EQ(w.connection->Window().Base(), 519u) << order.name;
  }
}

// Datagram numbers count on past a run of lost ones across the wrap, and a
// late one does not move them back: the flow control reads loss from them.
TEST(NetConnection, DatagramNumbersCountAcrossAWrapAfterARunOfLostOnes) {
  OneWay w;
  auto datagram = [&](uint32_t n) { w.net[0].Inject(w.net[1].Id(), {}, w.net.clock, uint8_t(n), 0, 0, w.net[1].at); };
  for (uint32_t n = 0; n <= 0x19F; ++n) datagram(n);
  ASSERT_EQ(w.connection->PacketSequence(), 0x19Fu);
  // 99 lost, then one late from before the run.
  datagram(0x203);
  EXPECT_EQ(w.connection->PacketSequence(), 0x203u);
  datagram(0x190);
  datagram(0x204);
  EXPECT_EQ(w.connection->PacketSequence(), 0x204u);
  for (uint32_t n = 0x205; n < 0x210; ++n) datagram(n);
  EXPECT_EQ(w.connection->PacketSequence(), 0x20Fu);
  // The flow control saw the run as lost, not the datagrams after it as old.
  EXPECT_GT(w.connection->Flow().LossEventRate(), 0.0f);
}

TEST(NetConnection, DatagramMoreThan200MsOlderThanTheNewestIsDropped) {
  OneWay w;
  const uint32_t t = w.net.clock;
  w.Inject(Changes(1), t);
  w.Inject(Changes(2), t - 250);
  w.Inject(Changes(3), t - 150);
  w.Inject(Changes(4), t + 10);
  std::vector<uint32_t> got;
  while (const unsigned char* r = w.net[0].PopApp()) got.push_back(NumberOf(r));
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 3, 4}));
}

TEST(NetConnection, RecordsOfTheWrongLengthAreIgnored) {
  OneWay w;
  w.SetRoundTrip(100);
  ASSERT_EQ(w.connection->RoundTrip(), 100u);
  // A short time echo, an ack of two bytes and a long hello change nothing.
  w.Inject(Record(net::kRecordTimeEcho, {1, 2, 3}));
  w.Inject(Record(net::kRecordAck, {0, 0}));
  w.Inject(Record(net::kRecordHello, std::vector<unsigned char>(9)));
  EXPECT_EQ(w.connection->RoundTrip(), 100u);
  EXPECT_TRUE(w.connection->Established());
  // A latency record naming no connection is ignored; one naming this
  // machine lands in the connection's own slot.
  std::vector<unsigned char> latency = Record(net::kRecordLatency, {99, 0, 0, 0, 42});
  w.Inject(Block(0, latency));
  latency[2] = 1;
  w.Inject(Block(1, latency));
  EXPECT_EQ(w.connection->LatencyTo(w.connection->OwnIndex()), 42);
}

}  // namespace
}  // namespace vv

namespace vv {
namespace {

TEST(NetConnection, DeliveredRateAveragesTheReportedBytesPerSecond) {
  OneWay w;
  auto report = [&](uint8_t n, uint16_t bytes) {
    w.Inject(Record(net::kRecordReceiveReport, {n, uint8_t(bytes), uint8_t(bytes >> 8)}));
  };
  EXPECT_EQ(w.connection->DeliveredRate(), 0u);
  report(0, 1000);
  EXPECT_EQ(w.connection->DeliveredRate(), 0u);
  report(1, 3000);
  EXPECT_EQ(w.connection->DeliveredRate(), 20000u);
  // Two reports lost: the increase is spread over the three seconds.
  report(4, 6000);
  EXPECT_EQ(w.connection->DeliveredRate(), (2000u + 3 * 1000u) / 4 * 10);
  // The byte total wraps at 16 bits; a late report changes nothing.
  report(5, 1000);
  report(3, 50000);
  EXPECT_EQ(w.connection->DeliveredRate(), (2000u + 3 * 1000u + 60536u) / 5 * 10);
  // Ten samples (the oldest dropped) make the plain sum.
  for (uint8_t n = 6; n < 12; ++n) report(n, uint16_t(1000 + 500 * (n - 5)));
  EXPECT_EQ(w.connection->DeliveredRate(), 3 * 1000u + 60536u + 6 * 500u);
}

TEST(NetConnection, HellosTryThePeersAddressesOnThisMachinesPrivateRangeFirst) {
  SimNet net(2);
  net[0].line.Parse("-public_addr=127.0.0.1:41000 -private_addr=10.1.1.1");
  net.drop = [](int, int, const std::vector<unsigned char>&) { return true; };
  const p::Ipv4Endpoint public1 = {p::HostToNet32(0x50010203u), p::HostToNet16(7000)};
  const p::Ipv4Endpoint lan192 = {p::HostToNet32(0xC0A80109u), p::HostToNet16(7001)};
  const p::Ipv4Endpoint lan10 = {p::HostToNet32(0x0A000005u), p::HostToNet16(7002)};
  const net::NetEndpoint entries[3] = {ToNetEndpoint(public1), ToNetEndpoint(lan192), ToNetEndpoint(lan10)};
  net::NetAddressBlock block;
  block.Set(0x5151u, entries, 3);
  net[0].transport->AddConnection(2000, block, 2, nullptr, nullptr);
  NetConnection* c = net[0].transport->Find(2);
  std::vector<p::Ipv4Endpoint> tried;
  while (tried.size() < 4) {
    net.Step();
    if (tried.empty() || !(tried.back() == c->CurrentAddress())) tried.push_back(c->CurrentAddress());
  }
  // The 10/8 address first, the rest in block order, then round again.
  EXPECT_EQ(tried, (std::vector<p::Ipv4Endpoint>{lan10, public1, lan192, lan10}));
}

}  // namespace
}  // namespace vv
