// The membership protocol between real peer groups: machines (network
// contexts) in one process on 127.0.0.1, every datagram between them
// crossing the impairment relay. A machine is killed by destroying its
// context without a word to the others.

#include "net/peer/Membership.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NetRelay.h"
#include "RelayedPeers.h"
#include "NetTestUtil.h"
#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "game/rules/ReplicatedStuntScores.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/GroupReplication.h"
#include "net/transport/DatagramHeader.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv {
namespace {

namespace p = platform;
using net::Membership;
using net::MembershipOp;
using net::PeerGroup;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kDigest[SocketLayer::kDigestSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

struct Machine {
  // `local`: where the machine's clock reads its local time (empty: the
  // engine's timer).
  Machine(uint16_t front, uint16_t lan, const uint8_t* digest = kDigest, net::NetworkClock::LocalSource local = {}) {
    if (local) context.clock = std::make_unique<net::NetworkClock>(std::move(local));
    test::PutBehindRelay(context, line, front, lan);
    context.sockets.StoreContentDigest(digest);
    group = PeerGroup::Acquire(context);
    group->Protocol().SetMessages(&messages);
    group->JoinJudges().push_back({&Machine::Judge, this});
    group->PeerAddedListeners().push_back({&Machine::Added, this});
    group->PeerRemovedListeners().push_back({&Machine::Removed, this});
    messages.AddListener(&Machine::Heard, Message::CategoryOf(EVENT_NETWORK_HOST_MIGRATION_END), this);
    group->MessageListeners().push_back({&Machine::Chat, this});
  }
  ~Machine() {
    group->Release();
    messages.Shutdown();
  }

  // Until the session decides who may join, the test admits everybody.
  static void Judge(const unsigned char*, bool* accept, void* user) {
    *accept = *accept || static_cast<Machine*>(user)->admits;
  }
  static void Added(int32_t id, void* user) { static_cast<Machine*>(user)->events.push_back("+" + std::to_string(id)); }
  static void Removed(int32_t id, void* user) {
    static_cast<Machine*>(user)->events.push_back("-" + std::to_string(id));
  }
  static void Heard(const Message& message, void* user) {
    auto* self = static_cast<Machine*>(user);
    if (message.id == EVENT_NETWORK_HOST_MIGRATION_END) self->newHosts.push_back(message.argument);
    if (message.id == EVENT_NETWORK_BECAME_HOST) self->becameHost.push_back(message.argument);
  }
  // Numbered records on the channel: [102][8][sender id][number].
  static void Chat(const unsigned char* record, int32_t sender, const net::NetAddressBlock&, void* user) {
    if (record[0] != net::kRecordTextChat || record[1] != 8) return;
    auto* self = static_cast<Machine*>(user);
    if (int32_t(LoadLE32(record + 2)) != sender) ++self->wrongOrigin;
    self->heard.push_back({sender, LoadLE32(record + 6)});
  }
  void Say() {
    unsigned char record[10] = {net::kRecordTextChat, 8};
    StoreLE32(record + 2, uint32_t(group->OwnId()));
    StoreLE32(record + 6, said++);
    group->Channel().Send(record);
  }
  // What this machine heard of `sender`: consecutive numbers up to the
  // last one said, from `first` on.
  ::testing::AssertionResult HeardAllOf(int32_t sender, uint32_t total, uint32_t first) const {
    uint32_t next = first;
    for (const auto& [from, number] : heard) {
      if (from != sender) continue;
      if (number != next) return ::testing::AssertionFailure() << "from " << sender << " got " << number << " for " << next;
      ++next;
    }
    if (next != total) return ::testing::AssertionFailure() << "from " << sender << " heard up to " << next << " of " << total;
    return ::testing::AssertionSuccess();
  }

  void Host() {
    group->SetOwnId(1);
    group->SetHost(true);
    group->Members().Add(true, true, 1);
  }
  void Join(Machine& host, int32_t timeoutMs = 5000) {
    unsigned char request[PeerGroup::kJoinRequestSize] = {net::kRecordJoinRequest, PeerGroup::kJoinRequestSize - 2};
    GetLocalAddressBlock(context).Write(request + 2);
    request[30] = 1;
    std::copy(std::begin(kDigest), std::end(kDigest), request + 67);
    const uint8_t* masked = context.sockets.MaskedDigest();
    for (int i = 0; i < SocketLayer::kDigestSize; ++i) request[67 + i] = masked[i] ^ SocketLayer::kDigestMask;
    group->Join(GetLocalAddressBlock(host.context), 77, timeoutMs, request);
  }
  // The connections as "id:E|C|-" (established, closed, neither), for
  // failure messages.
  std::string Connections() {
    std::lock_guard<std::recursive_mutex> hold(group->Transport().Lock());
    std::string out;
    for (int i = 0; i < group->Transport().ConnectionCount(); ++i) {
      const net::NetConnection* c = group->Transport().ConnectionAt(i);
      out += std::to_string(c->PeerId()) + ":" + (c->Closed() ? "C" : c->Established() ? "E" : "-") + " ";
    }
    return out;
  }
  // The member list as "id,id,...|host id".
  std::string List() {
    std::string out;
    net::MemberList& members = group->Members();
    for (int i = 0; i < members.Count(); ++i) out += std::to_string(members.At(i)->peerId) + ",";
    return out + "|" + (members.Host() ? std::to_string(members.Host()->peerId) : "-");
  }

  CommandLine line;
  NetContext context;
  MessageQueue messages;
  PeerGroup* group = nullptr;
  bool admits = true;
  // Held (SetHeld) and not ticked: silent as a stopped process.
  bool held = false;
  std::vector<std::string> events;
  std::vector<int32_t> newHosts;
  std::vector<int32_t> becameHost;
  std::vector<std::pair<int32_t, uint32_t>> heard;
  uint32_t said = 0;
  int wrongOrigin = 0;
};

class MembershipRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::Impairment bad;
    bad.drop = 0.05;
    bad.duplicate = 0.02;
    bad.reorder = 0.02;
    bad.maxDelayMs = 10;
    ASSERT_TRUE(relay.Open(4, 20261216));
    relay.SetImpairment(bad);
    lan = test::FreeUdpPort();
    for (int i = 0; i < 4; ++i) {
      m.push_back(std::make_unique<Machine>(relay.FrontPort(i), lan, kDigest, LocalClock(i)));
      ASSERT_TRUE(m.back()->group->Bound());
      relay.SetPeer(i, {p::HostToNet32(0x7f000001u), p::HostToNet16(m.back()->group->BoundGamePort())});
    }
    relay.Start();
    m[0]->Host();
  }
  void TearDown() override {
    relay.Stop();
    m.clear();
    ReplicationScope::MakeCurrent(nullptr);
  }

  // Ticks of 20 ms on every living machine until done() or `ms` of the
  // machines' time is up. The bound counts the ticks, not the wall clock:
  // each tick also sleeps 20 ms, so the transports' own timers get at
  // least that long in real time, and a loaded machine, whose ticks come
  // late, gives them more, instead of fewer ticks.
  template <class Done>
  bool Tick(Done done, int ms) {
    for (int left = ms / 20; left > 0; --left) {
      if (done()) return true;
      ++ticks;
      for (auto& machine : m)
        if (machine && talk && ticks % 8 == 0 &&
            (machine->group->IsHost() || machine->group->State() == PeerGroup::kJoined))
          machine->Say();
      for (auto& machine : m)
        if (machine && !machine->held) {
          machine->group->Update(20);
          machine->messages.Process(20);
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }
  void JoinAll(int count) {
    for (int i = 1; i <= count; ++i) {
      m[size_t(i)]->Join(*m[0]);
      Machine& joiner = *m[size_t(i)];
      ASSERT_TRUE(Tick([&] { return joiner.group->State() == PeerGroup::kJoined; }, 10000))
          << "joiner " << i << " in state " << joiner.group->State() << ", changes waiting on the host "
          << m[0]->group->Protocol().Queue().Count() << ", host's list " << m[0]->List() << ", joiner's connections "
          << joiner.Connections() << ", host's " << m[0]->Connections() << "\njoiner's channel "
          << joiner.group->Channel().Describe() << "host's channel " << m[0]->group->Channel().Describe();
    }
    // Every member's list settles to the same peers.
    ASSERT_TRUE(Tick(
        [&] {
          for (int i = 0; i <= count; ++i)
            if (m[size_t(i)]->List() != m[0]->List() || m[size_t(i)]->group->Protocol().Queue().Count() != 0)
              return false;
          return true;
        },
        4000))
        << m[0]->List();
  }
  void Kill(int i) { m[size_t(i)].reset(); }
  void Hold(Machine& machine, bool held) {
    machine.held = held;
    machine.group->SetHeld(held);
  }
  virtual net::NetworkClock::LocalSource LocalClock(int) { return {}; }

  tools::NetRelay relay;
  uint16_t lan = 0;
  // Every member says a numbered record on the channel every eighth tick.
  bool talk = false;
  int ticks = 0;
  std::vector<std::unique_ptr<Machine>> m;
};

TEST_F(MembershipRelay, ThreeMachinesJoinOneAfterAnotherAndGetTheHostsObjects) {
  // Two objects of the host's session registry, made before anyone joins.
  std::vector<ReplicatedStuntPlayerScore*> objects;
  {
    ReplicationScope::Use use(m[0]->context.replication);
    for (int i = 0; i < 2; ++i) {
      auto* score = new ReplicatedStuntPlayerScore;
      score->Points.Set(100 + i);
      score->Distance.Set(12.5f * float(i + 1));
      ASSERT_TRUE(m[0]->group->Replication().Registry(0).Add(*score, GameReplication::kNextFreeId, false));
      objects.push_back(score);
    }
  }
  JoinAll(3);
  EXPECT_EQ(m[0]->List(), "1,2,3,4,|1");
  EXPECT_EQ(m[0]->events, (std::vector<std::string>{"+2", "+3", "+4"}));
  // Every link of the mesh, the host's and the members' own, is sealed with
  // the keys the join request, the host's answer, the member entries and
  // the added-peer records carried.
  for (auto& machine : m) {
    std::lock_guard<std::recursive_mutex> hold(machine->group->Transport().Lock());
    net::NetTransport& transport = machine->group->Transport();
    EXPECT_EQ(transport.ConnectionCount(), 3) << machine->Connections();
    for (int c = 0; c < transport.ConnectionCount(); ++c)
      EXPECT_TRUE(transport.ConnectionAt(c)->Sealed()) << machine->group->OwnId() << " to " << transport.ConnectionAt(c)->PeerId();
  }
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    Machine& joiner = *m[size_t(i)];
    EXPECT_EQ(joiner.group->OwnId(), i + 1);
    EXPECT_EQ(joiner.group->HostId(), 1);
    EXPECT_FALSE(joiner.group->Channel().CatchingUp());
    EXPECT_FALSE(joiner.group->Channel().Holding());
    for (ReplicatedStuntPlayerScore* original : objects) {
      ReplicationScope::Use use(joiner.context.replication);
      auto* copy = dynamic_cast<ReplicatedStuntPlayerScore*>(
          joiner.group->Replication().Registry(0).FindById(original->id));
      ASSERT_NE(copy, nullptr);
      uint8_t a[ReplicatedObject::kRecordBytes] = {}, b[ReplicatedObject::kRecordBytes] = {};
      ASSERT_TRUE(copy->WriteBody(ReplicatedObject::kFull, b));
      {
        ReplicationScope::Use own(m[0]->context.replication);
        ASSERT_TRUE(original->WriteBody(ReplicatedObject::kFull, a));
      }
      EXPECT_TRUE(std::equal(a, a + a[1] + 2, b));
    }
  }
}

// Members talk while machines join: what a member sent before it knew of
// a joiner reaches the joiner through the host, what it sent afterwards
// directly, and the two may cross on the way.
TEST_F(MembershipRelay, JoinersCaughtUpWhileMembersTalkHearEveryRecordOnceInOrder) {
  // Each joiner, caught up through the lossy relay, hears every member's
  // records without a gap from where it joined to the end.
  talk = true;
  JoinAll(3);
  talk = false;
  // Until every member has heard every other's last record.
  Tick(
      [&] {
        for (auto& a : m)
          for (auto& b : m)
            if (a != b && b->said > 0 &&
                std::find(a->heard.begin(), a->heard.end(), std::make_pair(b->group->OwnId(), b->said - 1)) ==
                    a->heard.end())
              return false;
        return true;
      },
      5000);
  for (auto& a : m) {
    const int32_t at = a->group->OwnId();
    EXPECT_EQ(a->wrongOrigin, 0) << at;
    for (auto& b : m) {
      const int32_t id = b->group->OwnId();
      if (a == b) continue;
      // A member hears a later joiner from its first record on; a joiner
      // hears an earlier member from where its catch-up put it.
      uint32_t first = 0;
      if (at > id) {
        auto it = std::find_if(a->heard.begin(), a->heard.end(), [&](const auto& h) { return h.first == id; });
        ASSERT_NE(it, a->heard.end()) << at << " heard nothing of " << id;
        first = it->second;
      }
      std::string seq;
      for (const auto& [from, number] : a->heard)
        if (from == id) seq += std::to_string(number) + " ";
      EXPECT_TRUE(a->HeardAllOf(id, b->said, first)) << "at " << at << ": " << seq;
    }
  }
  EXPECT_EQ(m[0]->List(), "1,2,3,4,|1");
}

// Members 3 and 4 die together: the host removes each with a change of its
// own, one after the other. Then the host dies too: member 2, alone, stands
// as host and commits at once, and then removes the host.
TEST_F(MembershipRelay, TwoMembersLostAtOnceThenTheHostLeavingOneAlone) {
  JoinAll(3);
  Kill(2);
  Kill(3);
  ASSERT_TRUE(Tick([&] { return m[0]->events.size() == 5 && m[1]->List() == "1,2,|1"; }, 9000)) << m[1]->List();
  EXPECT_EQ(m[0]->List(), "1,2,|1");
  EXPECT_EQ(m[1]->List(), "1,2,|1");
  std::vector<std::string> removed(m[0]->events.begin() + 3, m[0]->events.end());
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"-3", "-4"}));

  Kill(0);
  ASSERT_TRUE(Tick([&] { return m[1]->group->IsHost() && m[1]->List() == "2,|2"; }, 9000)) << m[1]->List();
  EXPECT_EQ(m[1]->group->HostId(), 2);
  EXPECT_EQ(m[1]->newHosts, std::vector<int32_t>{2});
}

// The host dies right after a block of its own reached member 2 but not
// member 3: member 3 fetches it from member 2. Member 2 stands as host and
// is followed by everybody.
TEST_F(MembershipRelay, TheHostKilledTheFirstMemberBecomesHostEverywhere) {
  JoinAll(2);
  relay.Block(0, 2);
  m[0]->Say();
  ASSERT_TRUE(Tick([&] { return m[1]->HeardAllOf(1, 1, 0); }, 2000));
  Kill(0);
  relay.Block(0, 2, false);
  ASSERT_TRUE(Tick([&] { return m[1]->List() == "2,3,|2" && m[2]->List() == "2,3,|2"; }, 9000))
      << m[1]->List() << " " << m[2]->List();
  EXPECT_TRUE(m[1]->group->IsHost());
  EXPECT_FALSE(m[2]->group->IsHost());
  EXPECT_EQ(m[2]->group->HostId(), 2);
  EXPECT_TRUE(m[2]->HeardAllOf(1, 1, 0));
  for (int i : {1, 2}) EXPECT_EQ(m[size_t(i)]->newHosts, std::vector<int32_t>{2}) << i;
  EXPECT_EQ(m[1]->becameHost, std::vector<int32_t>{2});
  EXPECT_TRUE(m[2]->becameHost.empty());
  // Additions and removals are told on every member when they commit.
  EXPECT_EQ(m[1]->events, (std::vector<std::string>{"+3", "-1"}));
  EXPECT_EQ(m[2]->events, std::vector<std::string>{"-1"});
  // The new host admits a newcomer.
  m[3]->Join(*m[1]);
  ASSERT_TRUE(Tick([&] { return m[3]->group->State() == PeerGroup::kJoined && m[2]->List() == "2,3,4,|2"; }, 6000));
  EXPECT_EQ(m[3]->List(), "2,3,4,|2");
}

TEST_F(MembershipRelay, AJoinerWhoseConnectionClosesAfterAdmissionIsAddedThenRemoved) {
  m[1]->Join(*m[0]);
  // The host drops the joiner as soon as it has admitted it.
  bool dropped = false;
  ASSERT_TRUE(Tick(
      [&] {
        MembershipOp* head = m[0]->group->Protocol().Queue().Head();
        if (!dropped && head && head->kind == MembershipOp::kAddPeer) {
          m[0]->group->DropPeer(head->Subject());
          dropped = true;
        }
        return m[0]->events.size() == 2;
      },
      6000));
  EXPECT_EQ(m[0]->events, (std::vector<std::string>{"+2", "-2"}));
  EXPECT_EQ(m[0]->List(), "1,|1");
}

TEST_F(MembershipRelay, AJoinerWithAnotherDigestIsNeverAnswered) {
  relay.Stop();
  uint8_t other[SocketLayer::kDigestSize] = {};
  m[1]->context.sockets.StoreContentDigest(other);
  relay.Start();
  m[1]->Join(*m[0], 600);
  ASSERT_TRUE(Tick([&] { return m[1]->group->State() == PeerGroup::kFailed; }, 3000));
  EXPECT_EQ(m[0]->group->Transport().ConnectionCount(), 0);
  EXPECT_EQ(m[0]->group->Protocol().Queue().Count(), 0);
  EXPECT_EQ(m[1]->group->OwnId(), -1);
}

// Whether a datagram as it crosses the relay holds an acknowledgement.
bool HoldsAck(const unsigned char* d, size_t n) {
  if (n < net::kDatagramHeaderSize) return false;
  const size_t end = std::min(n, 2 + size_t(LoadLE16(d)));
  for (size_t at = net::kDatagramHeaderSize; at + 1 < end; at += d[at] == 0 ? 1 : 2 + size_t(d[at + 1]))
    if (d[at] == net::kRecordAck) return true;
  return false;
}

// None of the joiner's acknowledgements reaches the host for longer than
// the host waits for its answer, while its other datagrams, sealed under
// the keys the answer brought, do (on a lossy link to a loaded machine the
// paced datagrams that carry the acknowledgements were all lost, and the
// clock prompts came): the host keeps the join, and the joiner, which took
// itself for answered and asks no more, is admitted instead of losing its
// host.
TEST_F(MembershipRelay, AJoinerWhoseAcknowledgementsAreLostButWhoseSealedDatagramsComeIsAdmitted) {
  std::atomic<bool> loseAcks{true};
  relay.SetDropFilter([&](int from, int to, const unsigned char* d, size_t n) {
    return loseAcks.load() && from == 1 && to == 0 && HoldsAck(d, n);
  });
  Machine& joiner = *m[1];
  joiner.Join(*m[0]);
  Tick([&] { return joiner.group->State() == PeerGroup::kFailed; }, int(net::JoinGate::kAnswerMs) + 1000);
  loseAcks = false;
  Tick([&] { return joiner.group->State() == PeerGroup::kJoined || joiner.group->State() == PeerGroup::kFailed; },
       15000);
  relay.SetDropFilter({});
  EXPECT_EQ(joiner.group->State(), PeerGroup::kJoined)
      << "joiner's connections " << joiner.Connections() << ", host's " << m[0]->Connections() << ", host's list "
      << m[0]->List();
}

// A joiner wholly silent (a stopped process) from just after it asked
// until the host's wait for its answer is over: the host closes the join,
// and its answer waits in the joiner's socket behind the request the
// joiner sends as it wakes. The joiner, answered under one id while the
// host opened another join for it, was never admitted under the id it held
// and never gave up its host.
TEST_F(MembershipRelay, AJoinerSilentThroughTheHostsWaitForItsAnswerEndsJoined) {
  relay.SetImpairment({});
  Machine& joiner = *m[1];
  Machine& host = *m[0];
  joiner.Join(host, 10000);
  // The request reaches the host, whose transport keeps it pending; the
  // host's game reads it only once the joiner is held. Waited for, not
  // slept on: a loaded machine's transport sent it later than any fixed
  // sleep, and the joiner was held before it had asked at all.
  joiner.group->Update(20);
  auto pending = [&] {
    std::lock_guard<std::recursive_mutex> hold(host.group->Transport().Lock());
    return host.group->Transport().PendingCount() > 0;
  };
  for (const auto end = Clock::now() + std::chrono::seconds(60); !pending() && Clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(pending()) << "the join request never reached the host";
  Hold(joiner, true);
  ASSERT_TRUE(Tick([&] { return host.group->Protocol().Joins().Count() == 1; }, 1000))
      << "host refused " << host.group->Protocol().Refused() << ", queue " << host.group->Protocol().Queue().Count()
      << ", connections " << host.Connections() << " pending " << host.group->Transport().PendingCount();
  ASSERT_TRUE(Tick([&] { return host.group->Protocol().Joins().Count() == 0; }, int(net::JoinGate::kAnswerMs) + 1000));
  Tick([] { return false; }, 500);
  // As the stopped process goes on, its game ticks before its receive
  // thread reads what waited: its request leaves again first.
  joiner.group->Update(20);
  Hold(joiner, false);
  auto ended = [&] {
    return joiner.group->State() == PeerGroup::kFailed ||
           (joiner.group->State() == PeerGroup::kJoined && joiner.List() == host.List());
  };
  ASSERT_TRUE(Tick(ended, 20000)) << "joiner in state " << joiner.group->State() << " as peer "
                                  << joiner.group->OwnId() << ", its list " << joiner.List() << ", the host's "
                                  << host.List() << "; joiner's connections " << joiner.Connections() << ", host's "
                                  << host.Connections();
  EXPECT_EQ(joiner.group->State(), PeerGroup::kJoined);
  EXPECT_EQ(host.List(), "1," + std::to_string(joiner.group->OwnId()) + ",|1");
}

// A joiner started beside its host on a loaded machine: the host does not
// tick its network yet (it is still coming to its menus), and the joiner's
// own game ticks seldom. The joiner counts its wait for the answer in its
// own ticks, not the wall clock, so it is still waiting when the host
// comes, though more than its join time-out of wall time passed; a join
// target silent for that many of its ticks still fails the join (above).
TEST_F(MembershipRelay, AJoinerWhoseGameTicksSeldomWaitsForAHostNotTickingYet) {
  Machine& joiner = *m[1];
  joiner.Join(*m[0], 1000);
  for (int i = 0; i < 10; ++i) {
    joiner.group->Update(20);
    joiner.messages.Process(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(joiner.group->State(), PeerGroup::kRequestSent) << joiner.Connections();
  ASSERT_TRUE(Tick([&] { return joiner.group->State() == PeerGroup::kJoined; }, 10000))
      << "joiner in state " << joiner.group->State() << ", its connections " << joiner.Connections();
}

// A joiner's clock settles however seldom the game ticks the network: on a
// machine whose frames take half a second, datagrams left only at the
// ticks and the clock got one trusted sample every few seconds.
TEST_F(MembershipRelay, AJoinersClockBecomesStableWhileTheGameTicksTwiceASecond) {
  JoinAll(1);
  net::NetworkClock& clock = *m[1]->context.clock;
  clock.Reset();
  // 15 s of the game's ticks (each at least half a second of real time).
  for (int tick = 0; tick < 30 && !clock.Stable(); ++tick) {
    for (int i = 0; i < 2; ++i) {
      m[size_t(i)]->group->Update(500);
      m[size_t(i)]->messages.Process(500);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(clock.Stable()) << clock.RoundTripSamples() << " round trips, threshold " << clock.Threshold();
}

// A joiner whose clock starts far from the host's (as a game started at
// another moment does) settles in a few seconds over links that lose a
// fifth of the datagrams each way: the race's start waits 20 s for it after
// loading, and the lobby before may be short. The flow control's pacing
// held such links to about six time echoes a second, so the clock needed
// some 25 s.
class MembershipRelayFarClock : public MembershipRelay {
 protected:
  net::NetworkClock::LocalSource LocalClock(int i) override {
    if (i != 1) return {};
    return [this] {
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
      return uint32_t(now.count()) + ahead.load();
    };
  }
  std::atomic<uint32_t> ahead{0};
};

TEST_F(MembershipRelayFarClock, AJoinersClockSettlesWithinSecondsThroughLossyLinks) {
  JoinAll(1);
  relay.SetImpairment(test::LossyLinks());
  net::NetworkClock& clock = *m[1]->context.clock;
  // As if it had just joined: 800 ms off the host's time line.
  ahead = 800;
  clock.Reset();
  // The time is the game's: ticks of half a second, each also half a
  // second of sleep, so that a loaded machine, whose ticks come late, does
  // not count its lateness against the clock.
  int ticks = 0;
  for (; ticks < 60 && !clock.Stable(); ++ticks) {
    for (int i = 0; i < 2; ++i) {
      m[size_t(i)]->group->Update(500);
      m[size_t(i)]->messages.Process(500);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const double took = ticks * 0.5;
  std::printf("stable after %.1f s of ticks\n", took);
  EXPECT_TRUE(clock.Stable()) << clock.RoundTripSamples() << " round trips, threshold " << clock.Threshold();
  EXPECT_LT(took, 12.0);
  EXPECT_EQ(m[1]->group->State(), PeerGroup::kJoined);
}

// Records on one machine, without a network: who is believed.
class MembershipRecords : public ::testing::Test {
 protected:
  MembershipRecords() : host(test::FreeUdpPort(), test::FreeUdpPort()), client(test::FreeUdpPort(), test::FreeUdpPort()) {
    host.Host();
  }
  ~MembershipRecords() override { ReplicationScope::MakeCurrent(nullptr); }
  static std::vector<unsigned char> Request(uint32_t machine, uint16_t port, const uint8_t* digest = kDigest) {
    std::vector<unsigned char> r(PeerGroup::kJoinRequestSize, 0);
    r[0] = net::kRecordJoinRequest;
    r[1] = uint8_t(PeerGroup::kJoinRequestSize - 2);
    net::NetAddressBlock block;
    const net::NetEndpoint at = {{127, 0, 0, 1}, port};
    block.Set(machine, &at, 1);
    block.Write(r.data() + 2);
    r[30] = 1;
    std::copy(digest, digest + SocketLayer::kDigestSize, r.begin() + 67);
    // A joiner's key: a request without one is refused.
    static const unsigned char seed[net::kSealKeySize] = {'j'};
    static const net::SealKeyPair keys = net::SealKeyPair::FromSeed(seed);
    std::copy(keys.publicKey, keys.publicKey + net::kSealKeySize, r.begin() + net::NetConnection::kJoinKeyAt);
    return r;
  }
  // An own id (8) naming `own` and the host `host`, its key left zero.
  static std::vector<unsigned char> OwnId(uint8_t own, uint8_t host) {
    std::vector<unsigned char> r = Sized(net::kRecordOwnId, net::NetConnection::kOwnIdLength, own);
    r[6] = host;
    return r;
  }
  // A record of that type and length whose first payload byte is `first`.
  static std::vector<unsigned char> Sized(uint8_t type, uint8_t length, uint8_t first = 0) {
    std::vector<unsigned char> r(size_t(length) + 2, 0);
    r[0] = type;
    r[1] = length;
    r[2] = first;
    return r;
  }
  static net::NetAddressBlock From(uint32_t machine, uint16_t port) {
    net::NetAddressBlock block;
    const net::NetEndpoint at = {{127, 0, 0, 1}, port};
    block.Set(machine, &at, 1);
    return block;
  }
  Machine host;
  Machine client;
};

TEST_F(MembershipRecords, ASecondRequestFromTheSameMachineOpensNothingAndAFullQueueRefuses) {
  Membership& protocol = host.group->Protocol();
  const auto request = Request(0x1111, 4000);
  protocol.Dispatch(request.data(), -1, From(0x1111, 4000));
  protocol.Dispatch(request.data(), -1, From(0x1111, 4000));
  EXPECT_EQ(host.group->Transport().ConnectionCount(), 1);
  // Open, not yet a change: the joiner has not answered on its connection.
  EXPECT_EQ(protocol.Joins().Count(), 1);
  EXPECT_EQ(protocol.Queue().Count(), 0);
  // A wrong digest: nothing at all.
  uint8_t other[SocketLayer::kDigestSize] = {9};
  protocol.Dispatch(Request(0x2222, 4001, other).data(), -1, From(0x2222, 4001));
  EXPECT_EQ(host.group->Transport().ConnectionCount(), 1);
  // With sixteen changes waiting, a seventeenth join gets no connection and
  // no answer.
  while (protocol.Queue().Count() < net::MembershipQueue::kRoom) protocol.Queue().Push(MembershipOp::kPeerLost, 99);
  protocol.Dispatch(Request(0x3333, 4002).data(), -1, From(0x3333, 4002));
  EXPECT_EQ(host.group->Transport().ConnectionCount(), 1);
  EXPECT_EQ(protocol.Queue().Count(), net::MembershipQueue::kRoom);
  EXPECT_EQ(protocol.Queue().Push(MembershipOp::kPeerLost, 98), nullptr);
}

// Strangers' join requests under fresh machine ids (the request is the same
// for every copy of the game, its source can be forged): a few joins open
// at once, one per source, a source paced to one a second; none becomes a
// membership change while its joiner has not answered, and an unanswered
// one is closed after two seconds of the host's own network ticks (a
// loaded host's ticks come seconds apart: a wall-clock wait closed every
// join before its answer was read). The queue keeps its room for the
// members' own changes, and the host's members stay.
TEST_F(MembershipRecords, StrangersJoinRequestsAreBoundedPacedAndNeverChangesUnanswered) {
  Membership& protocol = host.group->Protocol();
  net::NetTransport& transport = host.group->Transport();
  const uint8_t* masked = host.context.sockets.MaskedDigest();
  uint8_t digest[SocketLayer::kDigestSize];
  for (int i = 0; i < SocketLayer::kDigestSize; ++i) digest[i] = masked[i] ^ SocketLayer::kDigestMask;
  uint32_t machine = 0x10000;
  const auto flood = [&](uint16_t port, int times) {
    for (int i = 0; i < times; ++i, ++machine) {
      protocol.Dispatch(Request(machine, port, digest).data(), -1, From(machine, port));
      protocol.BeforeTraffic(10);
    }
  };
  flood(4000, 50);
  EXPECT_EQ(transport.ConnectionCount(), 1) << "one source, one join open";
  for (uint16_t port = 5000; port < 5020; ++port) flood(port, 3);
  EXPECT_EQ(protocol.Joins().Count(), net::JoinGate::kMaxOpen);
  EXPECT_EQ(transport.ConnectionCount(), net::JoinGate::kMaxOpen);
  EXPECT_EQ(protocol.Queue().Count(), 0);
  EXPECT_EQ(host.group->Members().Count(), 1);
  // A member's own change still finds room.
  EXPECT_NE(protocol.Queue().Push(MembershipOp::kPeerLost, 99), nullptr);
  protocol.Queue().Clear();

  // Two seconds of wall time pass over a single tick, as on a starved
  // host: the joins stay open for their answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(net::JoinGate::kAnswerMs + 100));
  transport.Advance();
  protocol.BeforeTraffic(10);
  EXPECT_EQ(protocol.Joins().Count(), net::JoinGate::kMaxOpen);
  // Two seconds of ticks on, nobody answered: every join is closed, none
  // became a change.
  for (int32_t waited = 0; waited < int32_t(net::JoinGate::kAnswerMs); waited += PeerGroup::kLongestStep)
    protocol.BeforeTraffic(PeerGroup::kLongestStep);
  EXPECT_EQ(protocol.Joins().Count(), 0);
  EXPECT_EQ(protocol.Queue().Count(), 0);
  EXPECT_EQ(host.group->Members().Count(), 1);
  for (int i = 0; i < transport.ConnectionCount(); ++i) EXPECT_TRUE(transport.ConnectionAt(i)->Closed());
  // A source whose last join opened a second ago or more opens again.
  const uint32_t refused = protocol.Refused();
  flood(4000, 1);
  EXPECT_EQ(protocol.Joins().Count(), 1);
  flood(4000, 1);
  EXPECT_EQ(protocol.Refused(), refused + 1);
}

// A joiner's own id, member entries and admission come only on the host's
// connection, and only in the join state that expects them.
TEST_F(MembershipRecords, AJoinerTakesItsIdEntriesAndAdmissionOnlyFromTheHost) {
  PeerGroup& g = *client.group;
  net::NetAddressBlock silent = From(0x5151, test::FreeUdpPort());
  unsigned char request[PeerGroup::kJoinRequestSize] = {net::kRecordJoinRequest, PeerGroup::kJoinRequestSize - 2};
  g.Join(silent, 77, 5000, request);
  ASSERT_EQ(g.HostId(), 0);
  Membership& protocol = g.Protocol();
  const net::NetAddressBlock none;
  const std::vector<unsigned char> ownId = OwnId(5, 1);
  std::vector<unsigned char> entry = Sized(net::kRecordMemberEntry, 65, 1);
  entry[34] = 1;  // no connection wanted
  const unsigned char admitted[2] = {net::kRecordAdmitted, 0};

  protocol.Dispatch(admitted, 0, none);
  protocol.Dispatch(ownId.data(), 2, none);
  EXPECT_EQ(g.State(), PeerGroup::kRequestSent);
  EXPECT_EQ(g.OwnId(), -1);
  protocol.Dispatch(ownId.data(), 0, none);
  EXPECT_EQ(g.State(), PeerGroup::kOwnIdAssigned);
  EXPECT_EQ(g.OwnId(), 5);
  EXPECT_EQ(g.HostId(), 1);
  ASSERT_NE(protocol.Queue().Head(), nullptr);
  EXPECT_EQ(protocol.Queue().Head()->kind, MembershipOp::kOwnIdAssigned);
  // The host's connection now has the host's id.
  EXPECT_GE(g.Transport().IndexOf(1), 0);

  protocol.Dispatch(entry.data(), 2, none);
  EXPECT_EQ(g.Members().Count(), 0);
  protocol.Dispatch(entry.data(), 1, none);
  protocol.Dispatch(admitted, 1, none);
  EXPECT_EQ(g.State(), PeerGroup::kMemberListReceived);
  EXPECT_EQ(client.List(), "1,5,|1");
  EXPECT_TRUE(g.Channel().Holding());
  // A second own id is not taken once assigned.
  protocol.Dispatch(OwnId(7, 1).data(), 1, none);
  EXPECT_EQ(g.OwnId(), 5);
}

// The host dies while a change is in progress: each member excuses itself
// and says so (33); a member still connected here is excused once it has
// said so, and the change is then given up instead of waiting for ever.
TEST_F(MembershipRecords, AChangeWhoseCoordinatorIsGoneEndsOnceEveryMemberHasSaidSo) {
  PeerGroup& g = *client.group;
  g.SetOwnId(3);
  g.SetHostId(1);
  g.SetState(PeerGroup::kJoined);
  for (int id : {1, 2, 3, 4}) g.Members().Add(id == 3, id == 1, id);
  g.Channel().EndCatchUp();
  {
    // Member 2 is still connected; the host and the joiner are not.
    std::lock_guard<std::recursive_mutex> hold(g.Transport().Lock());
    ASSERT_EQ(g.Transport().AddConnection(2000, From(0x2222, test::FreeUdpPort()), 2, nullptr, nullptr), 2);
  }
  Membership& protocol = g.Protocol();
  ASSERT_NE(protocol.Queue().Push(MembershipOp::kAddPeer, 4), nullptr);
  protocol.BeforeTraffic(20);
  ASSERT_EQ(protocol.Queue().Count(), 1);
  EXPECT_TRUE(protocol.Queue().Head()->excused[0]);
  EXPECT_TRUE(protocol.Queue().Head()->excused[2]);
  EXPECT_FALSE(protocol.Queue().Head()->excused[1]);
  const unsigned char gone[2] = {net::kRecordExcuse, 0};
  protocol.Dispatch(gone, 2, net::NetAddressBlock{});
  protocol.BeforeTraffic(20);
  EXPECT_EQ(protocol.Queue().Count(), 0);
}

// A client in the middle of a change, and records from whoever should not
// send them: none changes anything.
TEST_F(MembershipRecords, RecordsFromPeersNotTrustedWithThemChangeNothing) {
  PeerGroup& g = *client.group;
  g.SetOwnId(3);
  g.SetHostId(1);
  g.SetState(PeerGroup::kJoined);
  for (int id : {1, 2, 3, 4}) g.Members().Add(id == 3, id == 1, id);
  g.Channel().EndCatchUp();
  Membership& protocol = g.Protocol();
  MembershipOp* head = protocol.Queue().Push(MembershipOp::kRemovePeer, 4);
  ASSERT_NE(head, nullptr);
  const net::NetAddressBlock none;
  struct Case {
    const char* what;
    std::vector<unsigned char> record;
    int32_t sender;
  };
  const Case cases[] = {
      {"own id from a member", OwnId(9, 2), 2},
      {"own id once joined", OwnId(9, 1), 1},
      {"member entry once joined", Sized(net::kRecordMemberEntry, 65), 1},
      {"admitted once joined", {net::kRecordAdmitted, 0}, 1},
      {"add peer from a member", Sized(net::kRecordAddPeer, 112, 5), 2},
      {"remove peer from a member", {net::kRecordRemovePeer, 4, 2, 0, 0, 0}, 2},
      {"commit from a member", {net::kRecordCommit, 0}, 2},
      {"acknowledgement from a stranger", {net::kRecordAcknowledge, 0}, 9},
      {"host candidate behind another", {net::kRecordHostCandidate, 0}, 4},
      {"full mesh from a member", {net::kRecordFullyMeshed, 0}, 2},
      {"join request on a client", Request(0x4444, 4003), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    protocol.Dispatch(c.record.data(), c.sender, none);
    EXPECT_EQ(g.OwnId(), 3);
    EXPECT_EQ(g.State(), PeerGroup::kJoined);
    EXPECT_EQ(client.List(), "1,2,3,4,|1");
    EXPECT_EQ(protocol.Queue().Count(), 1);
    EXPECT_EQ(protocol.Queue().Head()->kind, MembershipOp::kRemovePeer);
    EXPECT_FALSE(std::any_of(std::begin(head->acked), std::end(head->acked), [](bool b) { return b; }));
    EXPECT_EQ(g.Transport().ConnectionCount(), 0);
  }
  // The host's acknowledgement and commit are taken.
  const unsigned char acknowledge[2] = {net::kRecordAcknowledge, 0};
  protocol.Dispatch(acknowledge, 2, none);
  EXPECT_TRUE(head->acked[1]);
  const unsigned char commit[2] = {net::kRecordCommit, 0};
  protocol.Dispatch(commit, 1, none);
  EXPECT_EQ(client.List(), "1,2,3,|1");
  EXPECT_EQ(protocol.Queue().Count(), 0);
}

}  // namespace
}  // namespace vv
