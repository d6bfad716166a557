// The ordered channel of three members on an in-memory network whose links
// the test holds, cuts and releases.

#include "net/peer/MessageChannel.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {
namespace {

struct Net;

struct Node : ChannelLink {
  Node(Net& net, int32_t id) : net(net), id(id) {}
  void SendTo(int32_t peerId, const unsigned char* record) override;
  bool IsConnected(int32_t peerId) override;
  void Drop(int32_t) override {}
  void LeaveGroup(const char* why) override { left = why; }

  // Every record delivered to this member: "origin:text".
  std::vector<std::string> Delivered() {
    std::vector<std::string> out;
    int32_t origin = 0;
    while (const unsigned char* r = channel->NextDelivered(&origin))
      out.push_back(std::to_string(origin) + ":" + std::string(reinterpret_cast<const char*>(r + 2), r[1]));
    return out;
  }

  Net& net;
  int32_t id;
  MemberList members;
  std::unique_ptr<MessageChannel> channel;
  std::string left;
};

// Records in flight per link (from, to), in order; a held link keeps them.
struct Net {
  // The first `joined` of n machines are members (all when 0); the rest
  // have channels that wait for their catch-up.
  explicit Net(int n, int joined = 0) {
    if (joined == 0) joined = n;
    for (int i = 0; i < n; ++i) nodes.push_back(std::make_unique<Node>(*this, i + 1));
    for (auto& node : nodes) {
      node->channel = std::make_unique<MessageChannel>(node->members, *node);
      if (node->id > joined) continue;
      for (int i = 0; i < joined; ++i) node->members.Add(i + 1 == node->id, i == 0, i + 1);
      node->channel->EndCatchUp();
    }
  }
  Node& operator[](int32_t id) { return *nodes[size_t(id - 1)]; }

  struct Flight {
    int32_t from, to;
    std::vector<unsigned char> record;
  };
  // Delivers everything not held; each member's channel runs its update.
  void Pump(int rounds = 20) {
    for (int round = 0; round < rounds; ++round) {
      for (auto& node : nodes)
        if (!dead[size_t(node->id)]) node->channel->Update();
      std::deque<Flight> now;
      now.swap(flights);
      for (Flight& f : now) {
        if (dead[size_t(f.from)] || dead[size_t(f.to)]) continue;
        if (held[size_t(f.from)][size_t(f.to)]) {
          flights.push_back(std::move(f));
          continue;
        }
        (*this)[f.to].channel->Receive(f.record.data(), f.from);
      }
    }
  }
  std::vector<std::unique_ptr<Node>> nodes;
  std::deque<Flight> flights;
  bool held[8][8] = {};
  bool dead[8] = {};
  std::vector<uint8_t> partFlags;
};

void Node::SendTo(int32_t peerId, const unsigned char* record) {
  if (record[0] == kRecordChannelPart && id == 1 && peerId == 2) net.partFlags.push_back(record[3]);
  net.flights.push_back({id, peerId, std::vector<unsigned char>(record, record + record[1] + 2)});
}
bool Node::IsConnected(int32_t peerId) { return !net.dead[size_t(peerId)]; }

std::vector<unsigned char> Text(const std::string& text) {
  std::vector<unsigned char> r{kRecordObjectChanges, uint8_t(text.size())};
  r.insert(r.end(), text.begin(), text.end());
  return r;
}

TEST(MessageChannel, AnAddressedRecordReachesOnlyItsPeerAndKeepsItsPlace) {
  Net net(3);
  net[1].channel->Send(Text("all1").data());
  net[1].channel->Send(Text("to3").data(), 3);
  net[1].channel->Send(Text("all2").data());
  net.Pump();
  EXPECT_EQ(net[2].Delivered(), (std::vector<std::string>{"1:all1", "1:all2"}));
  EXPECT_EQ(net[3].Delivered(), (std::vector<std::string>{"1:all1", "1:to3", "1:all2"}));
  // Its own records never come back.
  EXPECT_TRUE(net[1].Delivered().empty());
}

TEST(MessageChannel, ARecordLongerThanAPartsRoomStartsANewPart) {
  Net net(3);
  const std::string a(120, 'a'), b(120, 'b'), c(120, 'c');
  for (const std::string* t : {&a, &b, &c}) ASSERT_TRUE(net[1].channel->Send(Text(*t).data()));
  // No record can travel that a part cannot hold.
  EXPECT_FALSE(net[1].channel->Send(Text(std::string(246, 'x')).data()));
  net.Pump();
  // Two of 122 bytes fill the first part; the third starts the last one.
  EXPECT_EQ(net.partFlags, (std::vector<uint8_t>{2, 1}));
  EXPECT_EQ(net[2].Delivered(), (std::vector<std::string>{"1:" + a, "1:" + b, "1:" + c}));
}

TEST(MessageChannel, ARecordSentAfterDeliveringAnotherIsDeliveredAfterItEverywhere) {
  Net net(3);
  net.held[1][3] = true;
  net[1].channel->Send(Text("cause").data());
  net.Pump();
  EXPECT_EQ(net[2].Delivered(), std::vector<std::string>{"1:cause"});
  net[2].channel->Send(Text("effect").data());
  net.Pump();
  // Member 3 has the effect but not yet its cause: it waits.
  EXPECT_TRUE(net[3].Delivered().empty());
  net.held[1][3] = false;
  net.Pump();
  EXPECT_EQ(net[3].Delivered(), (std::vector<std::string>{"1:cause", "2:effect"}));
}

TEST(MessageChannel, ABlockOfALostMemberIsFetchedFromAMemberThatHoldsIt) {
  Net net(3);
  net.held[1][3] = true;
  net[1].channel->Send(Text("last words").data());
  net.Pump();
  EXPECT_EQ(net[2].Delivered(), std::vector<std::string>{"1:last words"});
  net.dead[1] = true;
  net.Pump();
  EXPECT_EQ(net[3].Delivered(), std::vector<std::string>{"1:last words"});
  EXPECT_TRUE(net[2].Delivered().empty());
}

// A block of a lost member that no connected member completed is given up:
// it is not delivered, and the stream's ring empties.
TEST(MessageChannel, ABlockNoConnectedMemberHoldsIsAbandoned) {
  Net net(3);
  net.held[1][2] = net.held[1][3] = true;
  net[1].channel->Send(Text("never whole").data());
  net.Pump(2);
  // Member 3 hears of the block only through member 2's acknowledgement,
  // and then both are lost.
  const unsigned char acknowledged[7] = {kRecordBlockAcknowledged, 5, 0, 1, 0, 0, 0};
  net[3].channel->Receive(acknowledged, 2);
  net.dead[1] = net.dead[2] = true;
  net.Pump();
  EXPECT_TRUE(net[3].Delivered().empty());
  net.Pump(1);
  EXPECT_EQ(net[3].channel->HeldBlocks(*net[3].members.Find(1)), 0);
}

// Only member 2 acknowledged member 1's block before dying, but member 1
// is alive and its parts are still on their way to member 3: giving the
// block up there would make member 3 skip what member 2 delivered.
TEST(MessageChannel, ABlockOfAConnectedOwnerIsNeverAbandoned) {
  Net net(3);
  net.held[1][3] = true;
  net[1].channel->Send(Text("slow").data());
  net.Pump();
  EXPECT_EQ(net[2].Delivered(), std::vector<std::string>{"1:slow"});
  net.dead[2] = true;
  net.Pump();
  EXPECT_TRUE(net[3].Delivered().empty());
  net.held[1][3] = false;
  net.Pump();
  EXPECT_EQ(net[3].Delivered(), std::vector<std::string>{"1:slow"});
}

TEST(MessageChannel, AResendRequestForABlockNoLongerHeldIsIgnored) {
  Net net(3);
  net[1].channel->Send(Text("x").data());
  net.Pump();
  net[2].Delivered();
  net.Pump();
  ASSERT_EQ(net[2].channel->HeldBlocks(*net[2].members.Find(1)), 0);
  // Block 0 of member 1 is released everywhere; asking member 2 for it
  // neither evicts member 2 nor answers.
  unsigned char request[11] = {kRecordBlockRequest, 9, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  const size_t before = net.flights.size();
  net[2].channel->Receive(request, 3);
  EXPECT_EQ(net.flights.size(), before);
  EXPECT_TRUE(net[2].left.empty());
  EXPECT_FALSE(net[2].channel->Left());
}

// Member 3 joins a group whose members have talked already: the host sends
// it the streams' bases and its snapshot; member 2's records after the join
// reach it directly, wait while it catches up, and are then taken in their
// arrival order. Nothing from before the join is delivered to it.
TEST(MessageChannel, AJoinerTakesRecordsOfNonHostsInArrivalOrderAfterTheSnapshot) {
  Net net(3, 2);
  for (int i = 0; i < 3; ++i) {
    net[1].channel->Send(Text("old1").data());
    net[2].channel->Send(Text("old2").data());
    net.Pump(3);
  }
  net.Pump();
  net[1].Delivered();
  net[2].Delivered();
  net.Pump();
  for (int id : {1, 2}) net[id].members.Add(false, false, 3);
  for (int i = 1; i <= 3; ++i) net[3].members.Add(i == 3, i == 1, i);
  // The host's records to the joiner are held back until member 2's are in.
  net.held[1][3] = true;
  net[1].channel->StartCatchUp(2);
  const unsigned char acknowledge[2] = {kRecordAcknowledge, 0};
  net[2].channel->Send(acknowledge);
  net[2].channel->Send(Text("after1").data());
  net[2].channel->Send(Text("after2").data());
  net.Pump(3);
  EXPECT_TRUE(net[3].channel->CatchingUp());
  EXPECT_TRUE(net[3].Delivered().empty());
  net.held[1][3] = false;
  net.Pump();
  EXPECT_FALSE(net[3].channel->CatchingUp());
  EXPECT_EQ(net[3].Delivered(), (std::vector<std::string>{"2:", "2:after1", "2:after2"}));
}

// What member 2 sent before it knew of the joiner reaches the joiner
// through the host, late; what it sent afterwards goes directly and gets
// there first. The joiner takes the direct records only once the host's
// forwarding of member 2 has ended.
TEST(MessageChannel, AJoinerTakesWhatTheHostForwardsBeforeWhatOvertookIt) {
  Net net(3, 2);
  net[1].members.Add(false, false, 3);
  for (int i = 1; i <= 3; ++i) net[3].members.Add(i == 3, i == 1, i);
  net.held[2][1] = true;
  net[2].channel->Send(Text("before").data());
  net.Pump(2);
  net[1].channel->StartCatchUp(2);
  net.Pump(2);
  ASSERT_FALSE(net[3].channel->CatchingUp());
  net[2].members.Add(false, false, 3);
  const unsigned char acknowledge[2] = {kRecordAcknowledge, 0};
  net[2].channel->Send(acknowledge);
  net[2].channel->Send(Text("after").data());
  net.Pump(2);
  EXPECT_TRUE(net[3].Delivered().empty());
  net.held[2][1] = false;
  net.Pump();
  EXPECT_EQ(net[3].Delivered(), (std::vector<std::string>{"2:before", "2:", "2:after"}));
}

TEST(MessageChannel, RecordsFromNonHostsWhileCatchingUpWaitForTheEndOfIt) {
  Net net(3);
  // A fresh joiner's channel: member 3's view before the host's snapshot.
  Node joiner(net, 3);
  joiner.channel = std::make_unique<MessageChannel>(joiner.members, joiner);
  for (int i = 0; i < 3; ++i) joiner.members.Add(i + 1 == 3, i == 0, i + 1);
  const std::vector<unsigned char> part = {kRecordChannelPart, 6, 0, 3, kRecordObjectChanges, 2, 'h', 'i'};
  joiner.channel->Receive(part.data(), 2);
  EXPECT_TRUE(joiner.channel->CatchingUp());
  EXPECT_TRUE(joiner.Delivered().empty());
  joiner.channel->EndCatchUp();
  EXPECT_EQ(joiner.Delivered(), std::vector<std::string>{"2:hi"});
}

// A dependency named for a block that is already delivered is no
// dependency: the block is freed once released, and the block it named
// must not reach back into it (a use after free under the sanitizer).
TEST(MessageChannel, ADependencyOfADeliveredBlockIsIgnored) {
  Net net(3);
  net[2].channel->Send(Text("early").data());
  net.Pump();
  ASSERT_EQ(net[1].Delivered(), std::vector<std::string>{"2:early"});
  const unsigned char dependency[19] = {kRecordDependency, 17, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  net[1].channel->Receive(dependency, 3);
  net.Pump();
  ASSERT_EQ(net[1].channel->HeldBlocks(*net[1].members.Find(2)), 0);
  net[3].channel->Send(Text("late").data());
  net.Pump();
  EXPECT_EQ(net[1].Delivered(), std::vector<std::string>{"3:late"});
}

TEST(MessageChannel, CatchUpRecordsAreTakenOnlyFromTheHost) {
  Net net(3);
  // Member 2 claims every stream starts at block 1000.
  unsigned char bases[35] = {kRecordStreamBases, 33, 0};
  for (int i = 0; i < 8; ++i) bases[3 + 4 * i + 1] = 0x03;
  net[3].channel->Receive(bases, 2);
  net[2].channel->Send(Text("still heard").data());
  net.Pump();
  EXPECT_EQ(net[3].Delivered(), std::vector<std::string>{"2:still heard"});
}

TEST(MessageChannel, HeldSendsGoOutInOrderWhenReleasedAndOverflowLeavesTheGroup) {
  Net net(3);
  net[1].channel->Hold();
  net[1].channel->Send(Text("held1").data());
  net[1].channel->Send(Text("held2").data(), 3);
  net.Pump();
  EXPECT_TRUE(net[3].Delivered().empty());
  net[1].channel->ReleaseHeldSends();
  net.Pump();
  EXPECT_EQ(net[3].Delivered(), (std::vector<std::string>{"1:held1", "1:held2"}));
  EXPECT_EQ(net[2].Delivered(), std::vector<std::string>{"1:held1"});

  // The 257th held send is not written anywhere: this machine leaves.
  net[2].channel->Hold();
  for (int i = 0; i < MessageChannel::kCapacity; ++i) ASSERT_TRUE(net[2].channel->Send(Text("h").data()));
  EXPECT_TRUE(net[2].left.empty());
  EXPECT_FALSE(net[2].channel->Send(Text("one too many").data()));
  EXPECT_TRUE(net[2].channel->Left());
  EXPECT_FALSE(net[2].left.empty());
}

TEST(MessageChannel, PartsWhoseRecordsRunPastThemAreDropped) {
  Net net(2);
  const std::vector<unsigned char> bad = {kRecordChannelPart, 6, 0, 3, kRecordObjectChanges, 9, 'h', 'i'};
  net[2].channel->Receive(bad.data(), 1);
  const std::vector<unsigned char> good = {kRecordChannelPart, 6, 0, 3, kRecordObjectChanges, 2, 'o', 'k'};
  net[2].channel->Receive(good.data(), 1);
  EXPECT_EQ(net[2].Delivered(), std::vector<std::string>{"1:ok"});
}

}  // namespace
}  // namespace vv::net
