#include "net/peer/NatNegotiationCoordinator.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/LittleEndian.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {
namespace {

namespace p = platform;
using Bytes = std::vector<unsigned char>;

// The peer group as the coordinator sees it: what it sent and the NAT
// states it set.
struct FakeLink : NatCoordinatorLink {
  bool IsHostMachine() override { return host; }
  int32_t HostPeerId() override { return hostId; }
  void SendReliable(int32_t peerId, const unsigned char* record) override {
    sent.push_back({peerId, Bytes(record, record + 2 + record[1])});
  }
  void SetNatState(int32_t peerId, NetConnection::NatState state, const p::Ipv4Endpoint& address) override {
    states[peerId] = {state, address};
  }
  p::SocketHandle NegotiationSocket() override { return 42; }

  bool host = false;
  int32_t hostId = 1;
  std::vector<std::pair<int32_t, Bytes>> sent;
  std::map<int32_t, std::pair<NetConnection::NatState, p::Ipv4Endpoint>> states;
};

struct FakeSdk : NatNegotiationSdk {
  int StartNegotiation(p::SocketHandle socket, uint32_t cookie, int index, Completion done) override {
    EXPECT_EQ(socket, 42);
    started.push_back({cookie, index, std::move(done)});
    return refuse ? -1 : 0;
  }
  void NegotiationWork() override { ++work; }
  void CancelNegotiation(uint32_t cookie) override { cancelled.push_back(cookie); }

  struct Started {
    uint32_t cookie;
    int index;
    Completion done;
  };
  std::vector<Started> started;
  std::vector<uint32_t> cancelled;
  int work = 0;
  bool refuse = false;
};

Bytes Request(int32_t requester, int32_t target) {
  Bytes r = {kRecordNatRequest, 8, 0, 0, 0, 0, 0, 0, 0, 0};
  StoreLE32(r.data() + 2, uint32_t(requester));
  StoreLE32(r.data() + 6, uint32_t(target));
  return r;
}

Bytes Answer(int32_t other, uint32_t cookie, uint8_t role) {
  Bytes r = {kRecordNatAnswer, 9, 0, 0, 0, 0, 0, 0, 0, 0, role};
  StoreLE32(r.data() + 2, uint32_t(other));
  StoreLE32(r.data() + 6, cookie);
  return r;
}

void Deliver(NatNegotiationCoordinator& c, const Bytes& record, int32_t sender) {
  NatNegotiationCoordinator::RecordListener(record.data(), sender, NetAddressBlock{}, &c);
}

TEST(NatNegotiationCoordinator, RequestGoesToTheHostAsHandMadeBytes) {
  FakeLink link;
  link.hostId = 1;
  NatNegotiationCoordinator c(link);
  // The connection's hook: peer 3 answered no hello on machine 2.
  static_cast<NetNatCoordinator&>(c).Negotiate(3, 2);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].first, 1);
  EXPECT_EQ(link.sent[0].second, (Bytes{26, 8, 2, 0, 0, 0, 3, 0, 0, 0}));
}

TEST(NatNegotiationCoordinator, HostAnswersAPairOnceWithOneCookieAndTheRoles) {
  FakeLink link;
  link.host = true;
  NatNegotiationCoordinator c(link);
  // Both sides ask at about the same time.
  Deliver(c, Request(2, 3), 2);
  Deliver(c, Request(3, 2), 3);
  ASSERT_EQ(link.sent.size(), 2u);
  const Bytes& toRequester = link.sent[0].second;
  const Bytes& toTarget = link.sent[1].second;
  EXPECT_EQ(link.sent[0].first, 2);
  EXPECT_EQ(link.sent[1].first, 3);
  EXPECT_EQ(toRequester[0], kRecordNatAnswer);
  EXPECT_EQ(toRequester[1], 9);
  EXPECT_EQ(LoadLE32(toRequester.data() + 2), 3u);
  EXPECT_EQ(LoadLE32(toTarget.data() + 2), 2u);
  EXPECT_EQ(LoadLE32(toRequester.data() + 6), LoadLE32(toTarget.data() + 6));
  EXPECT_EQ(toRequester[10], 0);
  EXPECT_EQ(toTarget[10], 1);
  ASSERT_EQ(c.RecentPairs().size(), 1u);
  EXPECT_EQ(c.RecentPairs()[0].cookie, LoadLE32(toRequester.data() + 6));

  // Refused: a requester other than the sender, a pair with itself, a
  // record of another length, and any request on a machine that is no
  // host.
  link.sent.clear();
  Deliver(c, Request(4, 5), 2);
  Deliver(c, Request(4, 4), 4);
  Bytes longer = Request(4, 5);
  longer[1] = 9;
  longer.push_back(0);
  Deliver(c, longer, 4);
  link.host = false;
  Deliver(c, Request(4, 5), 4);
  EXPECT_TRUE(link.sent.empty());
  EXPECT_EQ(c.RecentPairs().size(), 1u);

  // Twenty newer pairs push the first out; it is answered again.
  link.host = true;
  for (int32_t t = 10; t < 30; ++t) Deliver(c, Request(2, t), 2);
  EXPECT_EQ(c.RecentPairs().size(), NatNegotiationCoordinator::kCapacity);
  link.sent.clear();
  Deliver(c, Request(3, 2), 3);
  EXPECT_EQ(link.sent.size(), 2u);
}

TEST(NatNegotiationCoordinator, AnswersComeOnlyFromTheHostAndTheTwentyFirstDropsTheOldest) {
  FakeLink link;
  link.hostId = 1;
  NatNegotiationCoordinator c(link);
  // From a member that is not the host, of another length, or on the
  // host itself: dropped.
  Deliver(c, Answer(3, 77, 0), 3);
  Bytes shorter = Answer(3, 77, 0);
  shorter[1] = 8;
  shorter.pop_back();
  Deliver(c, shorter, 1);
  link.host = true;
  Deliver(c, Answer(3, 77, 0), 1);
  link.host = false;
  EXPECT_TRUE(c.PendingAnswers().empty());
  EXPECT_TRUE(link.states.empty());

  for (int32_t peer = 2; peer < 23; ++peer) Deliver(c, Answer(peer, uint32_t(100 + peer), 1), 1);
  ASSERT_EQ(c.PendingAnswers().size(), NatNegotiationCoordinator::kCapacity);
  EXPECT_EQ(c.PendingAnswers().front().other, 3);
  EXPECT_EQ(c.PendingAnswers().back().cookie, 122u);
  // Every answered peer is negotiating, the dropped one too.
  EXPECT_EQ(link.states.size(), 21u);
  for (const auto& [peer, state] : link.states) EXPECT_EQ(state.first, NetConnection::kNatNegotiating) << peer;
}

TEST(NatNegotiationCoordinator, TwentyActiveMakeTheNextWaitAndCompletionsFreeTheirPlace) {
  FakeLink link;
  FakeSdk sdk;
  NatNegotiationCoordinator c(link);
  // Without a kit nothing starts.
  Deliver(c, Answer(2, 1000, 0), 1);
  c.Update();
  EXPECT_EQ(c.PendingAnswers().size(), 1u);
  c.SetSdk(&sdk);
  for (int32_t peer = 3; peer < 22; ++peer) Deliver(c, Answer(peer, uint32_t(1000 + peer), 1), 1);
  // One start per update.
  for (int i = 0; i < 25; ++i) c.Update();
  EXPECT_EQ(sdk.work, 25);
  ASSERT_EQ(sdk.started.size(), NatNegotiationCoordinator::kCapacity);
  EXPECT_EQ(sdk.started[0].cookie, 1000u);
  EXPECT_EQ(sdk.started[0].index, 0);
  EXPECT_EQ(sdk.started[1].index, 1);
  // With twenty running, the next answer waits.
  Deliver(c, Answer(22, 1022, 1), 1);
  c.Update();
  EXPECT_EQ(sdk.started.size(), NatNegotiationCoordinator::kCapacity);
  EXPECT_EQ(c.ActiveNegotiations().size(), NatNegotiationCoordinator::kCapacity);
  EXPECT_EQ(c.PendingAnswers().size(), 1u);

  // A failure: state 4, and the waiting answer takes the place.
  sdk.started[4].done(1, {});
  EXPECT_EQ(link.states[6].first, NetConnection::kNatFailed);
  EXPECT_EQ(c.ActiveNegotiations().size(), NatNegotiationCoordinator::kCapacity - 1);
  c.Update();
  ASSERT_EQ(sdk.started.size(), NatNegotiationCoordinator::kCapacity + 1);
  EXPECT_EQ(sdk.started.back().cookie, 1022u);
  EXPECT_TRUE(c.PendingAnswers().empty());

  // A success: state 3 with the address.
  const p::Ipv4Endpoint remote{p::HostToNet32(0x0A000005u), p::HostToNet16(23757)};
  sdk.started[0].done(0, remote);
  EXPECT_EQ(link.states[2].first, NetConnection::kNatNegotiated);
  EXPECT_EQ(link.states[2].second, remote);

  // A negotiation the kit cannot start fails at once and holds no place.
  sdk.refuse = true;
  Deliver(c, Answer(40, 4000, 0), 1);
  c.Update();
  EXPECT_EQ(link.states[40].first, NetConnection::kNatFailed);
  EXPECT_EQ(c.ActiveNegotiations().size(), NatNegotiationCoordinator::kCapacity - 1);
}

TEST(NatNegotiationCoordinator, DestructionAndALeavingKitCancelWhatRuns) {
  FakeLink link;
  FakeSdk sdk;
  {
    NatNegotiationCoordinator c(link);
    c.SetSdk(&sdk);
    Deliver(c, Answer(2, 500, 0), 1);
    Deliver(c, Answer(3, 501, 1), 1);
    c.Update();
    c.Update();
    sdk.started[0].done(0, {});
  }
  EXPECT_EQ(sdk.cancelled, (std::vector<uint32_t>{501}));
  sdk.cancelled.clear();
  NatNegotiationCoordinator c(link);
  c.SetSdk(&sdk);
  Deliver(c, Answer(4, 600, 0), 1);
  c.Update();
  c.SetSdk(nullptr);
  EXPECT_EQ(sdk.cancelled, (std::vector<uint32_t>{600}));
  EXPECT_TRUE(c.ActiveNegotiations().empty());
}

}  // namespace
}  // namespace vv::net
