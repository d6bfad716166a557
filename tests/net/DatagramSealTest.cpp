/*
 * Checks the sealing of datagrams at three levels: the window that refuses repeated counters, the
 * derivation of a link's two keys, and whole links between simulated machines. The link test
 * captures one genuine sealed datagram, delivers it once, then offers altered and hand-made
 * variants and compares a snapshot of the connection's state before and after each. For that
 * comparison to mean anything, the clock must stand still between the snapshot and the last
 * variant. A last test offers a join request under another protocol's magic and expects no pending
 * connection.
 */
#include "net/transport/DatagramSeal.h"

#include <gtest/gtest.h>

#include <iterator>
#include <tuple>

#include "TransportSim.h"

namespace vv {
namespace {

using net::NetConnection;
using test::Changes;
using test::Record;
using test::SimNet;
using Bytes = std::vector<unsigned char>;

TEST(SealWindow, TakesEachCounterOnceWithinTheWindow) {
  net::SealWindow w;
  // Counter 0 is refused even by an empty window, so a sender has to start above it.
  EXPECT_FALSE(w.Fresh(0));
  const struct {
    uint32_t counter;
    bool fresh;
  } steps[] = {
      {5, true},     {5, false},  {3, true},    {3, false},   {6, true},  {4, true},  {4, false},
      {2000, true},  {977, true}, {976, false}, {5, false},   {2000, false},
      // A jump past the whole window forgets what it held.
      {9000, true},  {8000, true}, {7976, false}, {2000, false},
  };
  // The rows run in order on one window, so each verdict depends on the counters taken before it.
  // With 2000 as the newest, 977 (1023 behind) is still fresh and 976 (1024 behind) is too old;
  // after 9000 the same edge puts 7976 outside.
  for (const auto& s : steps) {
    EXPECT_EQ(w.Fresh(s.counter), s.fresh) << s.counter;
    if (s.fresh) w.Take(s.counter);
  }
}

TEST(LinkKeys, BothSidesDeriveTheSameKeysCrossedAndRefuseNoKey) {
  const net::SealKeyPair a = net::SealKeyPair::Generate(), b = net::SealKeyPair::Generate();
  net::LinkKeys ab, ba;
  ASSERT_TRUE(net::LinkKeys::Derive(a, b.publicKey, &ab));
  ASSERT_TRUE(net::LinkKeys::Derive(b, a.publicKey, &ba));
  EXPECT_EQ(Bytes(ab.send, ab.send + 32), Bytes(ba.receive, ba.receive + 32));
  EXPECT_EQ(Bytes(ab.receive, ab.receive + 32), Bytes(ba.send, ba.send + 32));
  // If both directions shared a key, the seal alone could not tell a side's own datagram from the
  // other side's.
  EXPECT_NE(Bytes(ab.send, ab.send + 32), Bytes(ab.receive, ab.receive + 32));
  const unsigned char zero[net::kSealKeySize] = {};
  net::LinkKeys none;
  EXPECT_FALSE(net::LinkKeys::Derive(a, zero, &none));
  // A side's own public key is refused as the peer's, as are an all-zero key and a null one.
  EXPECT_FALSE(net::LinkKeys::Derive(a, a.publicKey, &none));
  EXPECT_FALSE(net::LinkKeys::Derive(a, nullptr, &none));
}

// What a connection is, as far as a datagram could change it.
auto StateOf(const NetConnection& c) {
  return std::make_tuple(c.PacketSequence(), c.ReliableSequence(), c.TimeLeft(), c.NewestSendTime(),
                         c.OutstandingCount(), c.Window().Base(), c.Nonce(), c.CurrentAddress().address,
                         c.CurrentAddress().port, c.Established(), c.Direct(), c.Closed(), c.Answered());
}

bool HasReliableBlock(const Bytes& d) {
  // H, the first two bytes, counts from the byte after itself, hence the 2. It must lie within the
  // datagram, because the walk relies on it.
  const size_t end = 2 + LoadLE16(d.data());
  // A zero byte is a lone mark and takes one step; any other record is type, length and payload,
  // so a length of 3 moves on by 5.
  for (size_t at = net::kDatagramHeaderSize; at + 1 < end; at += d[at] == 0 ? 1 : 2 + size_t(d[at + 1]))
    if (d[at] == net::kRecordReliableBlock) return true;
  return false;
}

// A stranger who knows a member's machine id and sends from the member's
// own address and port (the one thing the address check cannot tell
// apart): without the member's seal nothing it sends reaches the link,
// and neither does the member's own datagram sent again.
TEST(SealedLink, DatagramsInAPeersNameFromItsOwnAddressChangeNothingWithoutItsSeal) {
  SimNet net(2);
  net.sealed = true;
  // Index and peer id differ by one: machine 0 is peer 1, and its link to machine 1 is found as
  // peer 2.
  for (int i = 0; i < 2; ++i) net[i].transport->SetOwnPeer(i + 1, i == 0);
  net.Link(0, 1, 2);
  net.Link(1, 0, 1);
  net.Run(200);
  while (net[0].PopApp()) {
  }
  NetConnection* peer = net[0].transport->Find(2);
  ASSERT_TRUE(peer->Sealed());

  // The peer's next datagram with a reliable record is kept back; then
  // nothing crosses for a while, so that a timer moved would show.
  Bytes genuine;
  bool hold = false;
  // Returning true drops the datagram. The first one from machine 1 with a reliable block is
  // copied and dropped; the rest pass until hold is set, after which nothing crosses in either
  // direction.
  net.drop = [&](int from, int, const Bytes& d) {
    if (from == 1 && genuine.empty() && HasReliableBlock(d)) {
      genuine = d;
      return true;
    }
    return hold;
  };
  net[1].transport->Send(1, Changes(1).data(), true);
  ASSERT_TRUE(net.RunUntil([&] { return !genuine.empty(); }, 200));
  hold = true;
  net.Run(300);
  // Handed over directly while hold still drops all other traffic, so this is the one datagram
  // that reaches machine 0. Its counter is now used up, which makes the same bytes a repeat later
  // on.
  net.Deliver({net.clock, 1, 0, genuine});
  const unsigned char* first = net[0].PopApp();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadLE32(first + 2), 1u);
  EXPECT_EQ(net[0].PopApp(), nullptr);
  // Time passes without a datagram: the time-out runs down.
  net.Run(50);
  EXPECT_EQ(net[0].PopApp(), nullptr);
  const auto before = StateOf(*peer);
  // At the full time-out a wrongly refreshed timer would look unchanged, so some of it must have
  // run down first.
  ASSERT_LT(peer->TimeLeft(), NetConnection::kTimeoutMs);
  const uint64_t unproved = net[0].transport->DatagramsUnproved();

  const Bytes unsealed(genuine.begin(), genuine.end() - net::kSealTagSize);
  Bytes badTag = genuine;
  badTag.back() ^= 0x01;
  Bytes otherSequence = genuine;
  // The tag is left as it was, so this shows that the seal covers the header as well as the
  // records.
  otherSequence[net::header::kSequence] ^= 0x40;
  Bytes nextCounter = genuine;
  StoreLE32(nextCounter.data() + net::header::kSealCounter, LoadLE32(genuine.data() + net::header::kSealCounter) + 1);
  const uint32_t t = net[1].transport->Now();
  // Hand-made ones, with a tag of zeros where the seal goes.
  auto made = [&](const Bytes& records, uint8_t flags, bool tagged) {
    Bytes d(net::kDatagramHeaderSize);
    // H covers the records but not the tag, which is appended after them.
    StoreLE16(d.data() + net::header::kH, uint16_t(records.size() + net::kHeaderBytesInH));
    StoreLE32(d.data() + net::header::kSender, net[1].Id());
    StoreLE32(d.data() + net::header::kReceiver, net[0].Id());
    std::memcpy(d.data() + net::header::kMagic, net::kProtocolMagic, 4);
    StoreLE32(d.data() + net::header::kSendTime, t);
    d[net::header::kFlags] = flags;
    // Far above any counter this short run reaches, so the window has no reason to call it old.
    StoreLE32(d.data() + net::header::kSealCounter, 0x7FFFFFFFu);
    d.insert(d.end(), records.begin(), records.end());
    if (tagged) d.resize(d.size() + net::kSealTagSize, 0);
    return d;
  };
  // Carries the counter machine 1's own link holds at this moment, so the block cannot be refused
  // merely for being out of sequence. If it were accepted, the record numbered 66 would come out
  // of PopApp.
  Bytes block = Record(net::kRecordReliableBlock, {uint8_t(net[1].transport->Find(1)->ReliableCounter())});
  const Bytes changes = Changes(66);
  block.insert(block.end(), changes.begin(), changes.end());
  block.push_back(net::kRecordEndMark);
  const struct {
    const char* what;
    Bytes datagram;
  } forged[] = {
      {"the peer's datagram again", genuine},
      {"the peer's datagram without its tag", unsealed},
      {"the peer's datagram with its tag changed", badTag},
      {"the peer's datagram with its sequence byte changed", otherSequence},
      {"the peer's datagram under the next counter", nextCounter},
      {"a hello with the smallest nonce", made(Record(net::kRecordHello, Bytes(8, 0)), net::kFlagHandshake, false)},
      {"the peer's next reliable block", made(block, 0, false)},
      {"the peer's next reliable block with a tag of zeros", made(block, 0, true)},
      {"an ack", made(Record(net::kRecordAck, {0}), 0, true)},
      {"a connection-lost record", made(Record(net::kRecordConnectionLost, {1, 0, 0, 0}), 0, false)},
  };
  // No time is run inside the loop, so even TimeLeft has to match exactly.
  for (const auto& f : forged) {
    SCOPED_TRACE(f.what);
    net.Deliver({net.clock, 1, 0, f.datagram});
    EXPECT_EQ(StateOf(*peer), before);
    EXPECT_EQ(net[0].PopApp(), nullptr);
  }
  // Every variant must be counted once: ten entries raise the count by ten.
  EXPECT_EQ(net[0].transport->DatagramsUnproved(), unproved + std::size(forged));

  // The pair goes on: the record held back arrives once, and the next.
  hold = false;
  net[1].transport->Send(1, Changes(2).data(), true);
  std::vector<uint32_t> got;
  ASSERT_TRUE(net.RunUntil(
      [&] {
        while (const unsigned char* r = net[0].PopApp()) got.push_back(LoadLE32(r + 2));
        return !got.empty();
      },
      3000));
  // Record 1 was popped before the forgeries, and any acknowledgement machine 0 sent was dropped
  // by hold. If machine 1 sends it again, it must not be handed out a second time, so 2 stands
  // alone.
  EXPECT_EQ(got, std::vector<uint32_t>{2});
  EXPECT_FALSE(peer->Closed());
}

// The old protocol's datagrams are another game's: a join request under
// "VN14" opens nothing.
TEST(SealedLink, ADatagramOfTheOldProtocolIsRefused) {
  SimNet net(1);
  net[0].transport->SetOwnPeer(1, true);
  // The record size includes the type and length bytes, so the payload is two bytes shorter.
  Bytes join = Record(net::kRecordJoinRequest, Bytes(NetConnection::kJoinRecordSize - 2, 0x5A));
  net[0].Inject(0x1234u, join, net.clock, 0, net::kFlagHandshake, 0, {0x0100007Fu, 4000});
  // Shows that this join record does open a pending connection under the current magic. The
  // closing check for 0 also needs this entry to be gone once the records are popped.
  EXPECT_EQ(net[0].transport->PendingCount(), 1);
  while (net[0].PopApp()) {
  }
  net::PacketBuffer* d = net[0].transport->NewReceiveBuffer();
  Bytes old(net::kDatagramHeaderSize);
  StoreLE16(old.data(), uint16_t(join.size() + net::kHeaderBytesInH));
  // Another machine id, and below another port, keep this join apart from the one accepted above.
  StoreLE32(old.data() + net::header::kSender, 0x1235u);
  StoreLE32(old.data() + net::header::kReceiver, net[0].Id());
  std::memcpy(old.data() + net::header::kMagic, "VN14", 4);
  old.insert(old.end(), join.begin(), join.end());
  std::memcpy(d->Data(), old.data(), old.size());
  ASSERT_TRUE(d->SetReceivedLength(old.size()));
  net[0].transport->Receive(d, {0x0100007Fu, 4001});
  EXPECT_EQ(net[0].transport->PendingCount(), 0);
}

}  // namespace
}  // namespace vv
