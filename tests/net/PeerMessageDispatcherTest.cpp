// Race events in turns among machines on an in-memory network whose links
// the test holds, cuts and kills; each machine's dispatcher is driven as
// the race would drive it and its delivered messages are collected.

#include "net/peer/PeerMessageDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/BinnedHeap.h"
#include "core/LittleEndian.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv::net {
namespace {

using Bytes = std::vector<unsigned char>;

struct Net;

struct Node : DispatcherLink {
  Node(Net& net, int32_t id) : net(net), id(id) {
    heap.Init(1 << 16);
    dispatcher = std::make_unique<PeerMessageDispatcher>(*this, heap);
  }
  void SendTo(int32_t peerId, const unsigned char* record) override;
  bool IsConnected(int32_t peerId) override;
  void Drop(int32_t peerId) override;
  void LeaveGroup(const char* why) override { left = why; }
  int32_t OwnPeerId() override { return id; }

  // A race event of this machine at race time `time`.
  void Post(int32_t messageId, int32_t argument, int32_t time, int32_t data = 0) {
    Message m;
    m.id = messageId;
    m.argument = argument;
    m.player = time;
    m.data = MessageData::Int(data);
    m.SetCategory();
    dispatcher->Handle(m);
  }
  // "id/argument@time" of every delivered message, in order.
  std::vector<std::string> Delivered() const {
    std::vector<std::string> out;
    for (const Message& m : got)
      out.push_back(std::to_string(m.id) + "/" + std::to_string(m.argument) + "@" + std::to_string(m.player));
    return out;
  }

  Net& net;
  int32_t id;
  BinnedHeap heap{true, false};
  std::unique_ptr<PeerMessageDispatcher> dispatcher;
  std::vector<Message> got;
  std::string left;
  std::vector<int32_t> dropped;
  // Every record this machine sent: {to, bytes}.
  std::vector<std::pair<int32_t, Bytes>> sent;
};

struct Net {
  // Machines 1..n, each with a stream for every machine, started.
  explicit Net(int n) {
    for (int i = 0; i < n; ++i) nodes.push_back(std::make_unique<Node>(*this, i + 1));
    for (auto& node : nodes) {
      for (int i = n; i >= 1; --i) EXPECT_TRUE(node->dispatcher->AddPeer(i));
      node->dispatcher->Start();
    }
    for (auto& row : up)
      for (bool& link : row) link = true;
  }
  Node& operator[](int32_t id) { return *nodes[size_t(id - 1)]; }

  void Cut(int32_t a, int32_t b) { up[a][b] = up[b][a] = false; }
  void Kill(int32_t id) {
    dead[id] = true;
    for (int32_t i = 1; i < 8; ++i) Cut(id, i);
  }

  // Every live machine runs one update at `now` and hands over what it
  // delivered; then the records in flight arrive, those of held links
  // staying where they are.
  void Step(int32_t now) {
    for (auto& node : nodes) {
      if (dead[node->id]) continue;
      node->dispatcher->Update(int32_t(int64_t(now) * pace[node->id] / 100));
      Message m;
      while (node->dispatcher->NextMessage(m)) node->got.push_back(m);
    }
    std::deque<Flight> now_;
    now_.swap(flights);
    for (Flight& f : now_) {
      if (!up[f.from][f.to]) continue;
      if (held[f.from][f.to]) {
        flights.push_back(std::move(f));
        continue;
      }
      (*this)[f.to].dispatcher->OnRecord(f.record.data(), f.from);
    }
  }
  // Steps of `stepMs` from `from` up to `to`; returns `to`.
  int32_t Run(int32_t from, int32_t to, int32_t stepMs = 100) {
    for (int32_t t = from; t <= to; t += stepMs) Step(t);
    return to;
  }

  struct Flight {
    int32_t from, to;
    Bytes record;
  };
  std::vector<std::unique_ptr<Node>> nodes;
  std::deque<Flight> flights;
  bool up[8][8];
  bool held[8][8] = {};
  bool dead[8] = {};
  // How fast a machine's race clock runs, in percent of the others'.
  int32_t pace[8] = {100, 100, 100, 100, 100, 100, 100, 100};
};

void Node::SendTo(int32_t peerId, const unsigned char* record) {
  Bytes bytes(record, record + record[1] + 2);
  sent.push_back({peerId, bytes});
  if (peerId > 0 && peerId < 8 && net.up[id][peerId]) net.flights.push_back({id, peerId, bytes});
}
bool Node::IsConnected(int32_t peerId) { return peerId == id || (peerId > 0 && peerId < 8 && net.up[id][peerId]); }
void Node::Drop(int32_t peerId) {
  dropped.push_back(peerId);
  if (peerId > 0 && peerId < 8) net.Cut(id, peerId);
}

// The types of the records a machine sent to one peer, in order.
std::vector<int> TypesSent(const Node& node, int32_t to) {
  std::vector<int> types;
  for (const auto& [peer, bytes] : node.sent)
    if (peer == to) types.push_back(bytes[0]);
  return types;
}

Bytes Record(std::initializer_list<unsigned char> head, std::initializer_list<uint32_t> words = {}) {
  Bytes r(head);
  for (uint32_t w : words) {
    r.resize(r.size() + 4);
    StoreLE32(r.data() + r.size() - 4, w);
  }
  r[1] = uint8_t(r.size() - 2);
  return r;
}

Bytes RaceEvent(uint16_t id, uint8_t argument, int32_t time, uint32_t data = 0) {
  Bytes r = {kRecordRaceEvent, 11, argument, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  StoreLE32(r.data() + 3, uint32_t(time));
  StoreLE16(r.data() + 7, id);
  StoreLE32(r.data() + 9, data);
  return r;
}

TEST(PeerMessageDispatcher, TicksEveryHalfSecondAndAnEventLandsInTheTurnOfItsTime) {
  Net net(2);
  Node& a = net[1];
  a.dispatcher->Update(1600);
  EXPECT_EQ(TypesSent(a, 2), (std::vector<int>{kRecordTick, kRecordTick, kRecordTick}));
  EXPECT_EQ(a.dispatcher->TickTime(), 1500);
  EXPECT_EQ(a.dispatcher->OwnStream()->ticksReceived, 3u);

  Net later(2);
  Node& b = later[1];
  b.dispatcher->Update(600);
  b.Post(6005, 1, 1234);
  b.dispatcher->Update(1240);
  // The tick for 1,000 goes out before the event, which so lands in turn 2.
  EXPECT_EQ(TypesSent(b, 2), (std::vector<int>{kRecordTick, kRecordTick, kRecordRaceEvent}));
  EXPECT_TRUE(b.dispatcher->OwnStream()->history.Holds(2));
  EXPECT_EQ(b.dispatcher->OwnStream()->history.Turn(2).size(), 13u);
  later.Run(1300, 1700);
  // Turns 0 and 1 hold nothing; the event comes with turn 2 on both.
  EXPECT_EQ(later[2].Delivered(), std::vector<std::string>{"6005/1@1234"});
  EXPECT_EQ(later[1].Delivered(), later[2].Delivered());
  EXPECT_EQ(later[2].dispatcher->DeliveredTurns(), 3);
}

TEST(PeerMessageDispatcher, ATurnsEventsComeInTimeThenArgumentOrderOnEveryMachineWhateverTheirArrival) {
  for (int heldFirst : {2, 3}) {
    SCOPED_TRACE(heldFirst);
    Net net(3);
    net.Run(0, 500);
    net[2].Post(6012, 7, 700);
    net[3].Post(6012, 9, 650);
    net[2].Post(6013, 4, 800);
    net[3].Post(6013, 2, 800);
    // One sender's records reach machine 1 a few steps after the other's.
    net.held[heldFirst][1] = true;
    net.Run(600, 800);
    net.held[heldFirst][1] = false;
    net.Run(900, 2000);
    const std::vector<std::string> order = {"6012/9@650", "6012/7@700", "6013/2@800", "6013/4@800"};
    for (int32_t id = 1; id <= 3; ++id) EXPECT_EQ(net[id].Delivered(), order) << "machine " << id;
  }
}

TEST(PeerMessageDispatcher, RaceEventsKeptLocalNeverBecomeRecords) {
  Net net(2);
  for (int32_t id : {6019, 6020, 6021, 6041}) net[1].Post(id, 1, 100);
  net[1].Post(6005, 1, 100);
  net.Run(0, 1200);
  EXPECT_EQ(TypesSent(net[1], 2), (std::vector<int>{kRecordRaceEvent, kRecordTick, kRecordTick}));
  EXPECT_EQ(net[2].Delivered(), std::vector<std::string>{"6005/1@100"});
  EXPECT_EQ(net[1].Delivered(), net[2].Delivered());
}

// What a peer must not be able to do to this machine: post anything but a
// race event, speak for another's stream, or for a stream it does not
// relay to this machine.
TEST(PeerMessageDispatcher, PeersSpeakOnlyForTheirOwnStreamsAndOnlyInRaceEvents) {
  struct Case {
    const char* what;
    std::vector<Bytes> records;
    int32_t from;
  };
  const std::vector<Case> cases = {
      {"a menu message", {RaceEvent(3001, 1, 100)}, 2},
      {"a network message", {RaceEvent(7005, 1, 100)}, 2},
      {"an event kept local", {RaceEvent(6041, 1, 100)}, 2},
      {"a departure naming another peer", {Record({kRecordDeparture, 0}, {3, 0})}, 2},
      {"records of another stream unasked",
       {Record({kRecordRelayBegins, 0}, {3, 0}), RaceEvent(6005, 3, 100), Record({kRecordRelayEnds, 0})},
       2},
      {"a machine without a stream", {RaceEvent(6005, 9, 100)}, 9},
      {"a record of the wrong length", {Bytes{kRecordRaceEvent, 10, 1, 100, 0, 0, 0, 0x75, 0x17, 0, 0, 0}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Net net(3);
    for (const Bytes& r : c.records) net[1].dispatcher->OnRecord(r.data(), c.from);
    net.Run(0, 1600);
    EXPECT_TRUE(net[1].Delivered().empty());
    EXPECT_FALSE(net[1].dispatcher->StreamAt(1)->gone);
    EXPECT_FALSE(net[1].dispatcher->StreamAt(2)->gone);
    EXPECT_EQ(net[1].dispatcher->DeliveredTurns(), 3);
  }
}

TEST(PeerMessageDispatcher, ALostLinkIsServedByAPeerHoldingMoreTurnsWithWholeTurnsEachFollowedByATick) {
  Net net(3);
  net.Run(0, 1000);
  // Machine 2's records to machine 1 stop arriving; machine 3 still gets
  // them and says so in its ticks.
  net.held[2][1] = true;
  net[2].Post(6005, 2, 1200);
  net[2].Post(6006, 2, 1600);
  net.Run(1100, 2000);
  const PeerStream& two = *net[1].dispatcher->StreamAt(1);
  const uint32_t before = two.ticksReceived;
  const std::vector<uint32_t> acknowledgedBefore(two.acknowledged, two.acknowledged + 3);
  ASSERT_NE(acknowledgedBefore, std::vector<uint32_t>(3, 0));
  ASSERT_GT(net[1].dispatcher->StreamAt(2)->acknowledged[1], before);
  net.Cut(1, 2);
  net.Run(2100, 2100);

  // Machine 1 subscribes to machine 3 from the first turn it lacks ...
  EXPECT_EQ(net[1].sent.back().first, 3);
  EXPECT_EQ(net[1].sent.back().second, Record({kRecordSubscribe, 0}, {2, before}));
  EXPECT_EQ(two.relay, 3);
  net.Run(2200, 2200);
  // ... and machine 3 relays those turns framed by 125 and 126, a tick
  // after each.
  std::vector<int> relayed;
  bool inside = false;
  for (const auto& [to, bytes] : net[3].sent) {
    if (to != 1) continue;
    if (bytes[0] == kRecordRelayBegins) inside = true;
    if (inside) relayed.push_back(bytes[0]);
    if (bytes[0] == kRecordRelayEnds) break;
  }
  std::vector<int> expected = {kRecordRelayBegins};
  for (uint32_t turn = before; turn < net[3].dispatcher->StreamAt(1)->ticksReceived; ++turn) {
    if (turn == 2 || turn == 3) expected.push_back(kRecordRaceEvent);
    expected.push_back(kRecordTick);
  }
  expected.push_back(kRecordRelayEnds);
  EXPECT_EQ(relayed, expected);

  net[2].Post(6007, 2, 2600);
  net.Run(2300, 4500);
  // Relayed ticks tell nothing of what machine 2 holds.
  EXPECT_EQ(std::vector<uint32_t>(two.acknowledged, two.acknowledged + 3), acknowledgedBefore);
  const std::vector<std::string> order = {"6005/2@1200", "6006/2@1600", "6007/2@2600"};
  for (int32_t id = 1; id <= 3; ++id) EXPECT_EQ(net[id].Delivered(), order) << "machine " << id;
}

// Machine 1 takes machine 2's turns through machine 3, drops that relay
// when machine 3 loses machine 2 too, and takes it again once machine 3
// holds more (through machine 4). Its unsubscribe and new subscribe reach
// machine 3 late (a resent packet): machine 3 meanwhile goes on serving
// the old subscription. Every event still comes once, in one order.
TEST(PeerMessageDispatcher, ARelayDroppedAndTakenAgainPassesEachTurnOnce) {
  Net net(4);
  int32_t now = net.Run(0, 1000);
  int32_t next = 0;
  auto post = [&](int32_t until) {
    for (; now < until; now += 100) {
      net[2].Post(6005, uint8_t(next), now + 50, next);
      ++next;
      net.Step(now + 100);
    }
  };
  net.Cut(1, 2);
  post(3000);
  ASSERT_EQ(net[1].dispatcher->StreamAt(1)->relay, 3);
  // Machine 1 hears nothing new from machine 4, so only machine 3 can
  // serve it again; nothing of machine 1 reaches machine 3 for a while.
  net.held[4][1] = true;
  net.held[1][3] = true;
  net.Cut(2, 3);
  bool dropped = false, takenAgain = false;
  for (int i = 0; i < 60 && !takenAgain; ++i) {
    post(now + 100);
    const int32_t relay = net[1].dispatcher->StreamAt(1)->relay;
    dropped = dropped || relay == -1;
    takenAgain = dropped && relay == 3;
  }
  ASSERT_TRUE(takenAgain);
  post(now + 1000);
  net.held[1][3] = false;
  net.held[4][1] = false;
  post(now + 3000);
  net.Run(now + 100, now + 4000);
  std::vector<std::string> expected;
  for (int32_t k = 0; k < next; ++k)
    expected.push_back("6005/" + std::to_string(uint8_t(k)) + "@" + std::to_string(1050 + 100 * k));
  for (int32_t id = 1; id <= 4; ++id) EXPECT_EQ(net[id].Delivered(), expected) << "machine " << id;
}

TEST(PeerMessageDispatcher, APeerNobodyReachesDepartsAtTheSamePlaceEverywhere) {
  Net net(3);
  net[3].Post(6005, 3, 300);
  net[1].Post(6005, 1, 900);
  net.Run(0, 1100);
  net.Kill(3);
  net[1].Post(6006, 1, 1300);
  net[2].Post(6006, 2, 2600);
  const int32_t end = net.Run(1200, 3500);
  ASSERT_TRUE(net[1].dispatcher->StreamAt(2)->gone);
  ASSERT_TRUE(net[2].dispatcher->StreamAt(2)->gone);
  // Given up in the turn current then: its departure carries that turn's
  // start.
  const std::vector<std::string> lists[2] = {net[1].Delivered(), net[2].Delivered()};
  EXPECT_EQ(lists[0], lists[1]);
  int departures = 0;
  for (const std::string& m : lists[0]) departures += m.rfind("7020/3@", 0) == 0;
  EXPECT_EQ(departures, 1);
  EXPECT_EQ(lists[0].back(), "6006/2@2600");
  for (const Message& m : net[1].got) {
    if (m.id == EVENT_NETWORK_PEER_DEPARTED) {
      EXPECT_EQ(m.player, 1000);
    }
  }
  net.Run(end + 100, end + 1000);
  EXPECT_EQ(net[1].Delivered(), net[2].Delivered());
}

TEST(PeerMessageDispatcher, ADepartureRelayedFromTheMachineThatGaveUpIsNotRecordedTwice) {
  Net net(3);
  net.Run(0, 500);
  // Machine 1 has lost machine 3 and takes its turns through machine 2.
  net.Cut(1, 3);
  net[3].Post(6005, 3, 800);
  net.Run(600, 2000);
  ASSERT_EQ(net[1].dispatcher->StreamAt(2)->relay, 2);
  // Machine 3 dies while machine 1 hears nothing from machine 2:
  // machine 2 gives it up first, and machine 1 then gets the departure relayed.
  net.held[2][1] = true;
  net.Kill(3);
  net.Run(2100, 4500);
  net.held[2][1] = false;
  net.Run(4600, 7500);
  EXPECT_EQ(net[1].Delivered(), net[2].Delivered());
  int departures = 0;
  for (const Message& m : net[1].got) departures += m.id == EVENT_NETWORK_PEER_DEPARTED;
  EXPECT_EQ(departures, 1);
  EXPECT_EQ(net[1].Delivered().front(), "6005/3@800");
}

TEST(PeerMessageDispatcher, StopsAnnouncedOnceEndTheRaceForEverybody) {
  Net net(3);
  net.Run(0, 1000);
  const Bytes stop = Record({kRecordStop, 0});
  for (int32_t id = 1; id <= 3; ++id) {
    PeerMessageDispatcher& d = *net[id].dispatcher;
    d.Handle(d.OwnStream(), stop.data(), -1, false);
    d.SendToPeers(stop.data());
  }
  net.Run(1100, 3000);
  for (int32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    int allStopped = 0;
    for (int type : TypesSent(net[id], id == 1 ? 2 : 1)) allStopped += type == kRecordAllStopped;
    EXPECT_EQ(allStopped, 1);
    EXPECT_FALSE(net[id].dispatcher->Enabled());
    EXPECT_EQ(net[id].dispatcher->StreamCount(), 0);
  }
}

TEST(PeerMessageDispatcher, HistoriesStayShortAndALaggingPeerIsCutOffAlone) {
  Net net(3);
  // Past 256 turns, where the 8-bit counts in the ticks wrap.
  net.Run(0, 140000);
  for (int32_t id = 1; id <= 3; ++id) {
    EXPECT_TRUE(net[id].dropped.empty());
    for (int slot = 0; slot < 3; ++slot) EXPECT_LE(net[id].dispatcher->StreamAt(slot)->history.SlotsInUse(), 4);
  }

  // Machine 3 gets nothing more of machine 2 directly, so by what it last
  // heard machine 2 lags behind on machine 1's stream: 49 turns on
  // machine 3 cuts that link, takes machine 2's turns through machine 1, and
  // nobody leaves the group.
  net.held[2][3] = true;
  net[2].Post(6005, 2, 150000);
  net.Run(140100, 175000);
  EXPECT_EQ(net[3].dropped, std::vector<int32_t>{2});
  EXPECT_TRUE(net[1].dropped.empty());
  EXPECT_EQ(net[3].dispatcher->StreamAt(1)->relay, 1);
  for (int32_t id = 1; id <= 3; ++id) {
    EXPECT_TRUE(net[id].left.empty());
    EXPECT_EQ(net[id].Delivered(), std::vector<std::string>{"6005/2@150000"}) << "machine " << id;
  }
}

// A machine whose race is over (its stream stopped) while the others race
// on for a minute more (their ends came later: a loaded machine's frames,
// a player that quit) takes no more turns: nobody cuts it off for that, and
// the others' turns still reach each other.
TEST(PeerMessageDispatcher, AMachineWhoseRaceEndedIsNotCutOffWhileTheOthersRaceOn) {
  Net net(3);
  net.Run(0, 10000);
  const Bytes stop = Record({kRecordStop, 0});
  PeerMessageDispatcher& first = *net[1].dispatcher;
  first.Handle(first.OwnStream(), stop.data(), -1, false);
  first.SendToPeers(stop.data());
  net.Run(10100, 70000);
  net[2].Post(6005, 2, 70100);
  net.Run(70100, 72000);
  for (int32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(net[id].left, "");
    EXPECT_TRUE(net[id].dropped.empty());
  }
  for (int32_t id = 2; id <= 3; ++id) EXPECT_EQ(net[id].Delivered(), std::vector<std::string>{"6005/2@70100"});
}

// A loaded machine runs few frames, each catching its race clock up by a
// second (two turns): each update delivers every turn complete, so no
// history grows and nobody leaves.
TEST(PeerMessageDispatcher, UpdatesASecondApartDeliverEveryCompleteTurn) {
  Net net(3);
  net.Run(0, 90000, 1000);
  net[2].Post(6005, 2, 90100);
  net.Run(91000, 95000, 1000);
  for (int32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(net[id].left, "");
    EXPECT_TRUE(net[id].dropped.empty());
    EXPECT_LE(net[id].dispatcher->OwnStream()->history.SlotsInUse(), 8);
    EXPECT_EQ(net[id].Delivered(), std::vector<std::string>{"6005/2@90100"});
  }
}

// A machine whose race clock runs slow (a loaded one) holds every turn
// back while it keeps up with the others' streams; they wait for it up to
// 48 turns, then cut it off and race on with each other.
// They never leave the group themselves.
TEST(PeerMessageDispatcher, AMachineWhoseClockFallsBehindIsWaitedForThenCutOffByTheOthers) {
  const struct {
    int32_t pace, until;
    bool cut;
  } cases[] = {{75, 70000, false}, {50, 80000, true}};  // 17.5 s behind, then 40 s
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pace);
    Net net(3);
    net.pace[3] = c.pace;
    net.Run(0, c.until);
    net[1].Post(6005, 1, c.until + 100);
    net.Run(c.until + 100, c.until + 2000);
    for (int32_t id = 1; id <= 2; ++id) {
      SCOPED_TRACE(id);
      EXPECT_EQ(net[id].left, "");
      EXPECT_EQ(net[id].dropped, (c.cut ? std::vector<int32_t>{3} : std::vector<int32_t>{}));
      // Cut off, the laggard no longer holds the turns back: its departure,
      // then the event, the same on both.
      const std::vector<Message>& got = net[id].got;
      ASSERT_EQ(got.size(), c.cut ? 2u : 0u);
      if (!c.cut) continue;
      EXPECT_EQ(got[0].id, PeerMessageDispatcher::kDepartureMessage);
      EXPECT_EQ(got[0].argument, 3);
      EXPECT_EQ(net[id].Delivered(), net[1].Delivered());
      EXPECT_EQ(net[id].Delivered().back(), "6005/1@" + std::to_string(c.until + 100));
    }
  }
}

TEST(PeerMessageDispatcher, APeerRunningAhead64TurnsIsCutOffAloneAndFloodsAreBounded) {
  Net net(3);
  Node& a = net[1];
  Bytes tick = Record({kRecordTick, 0});
  tick.resize(16);
  tick[1] = 14;
  for (int i = 0; i < 100; ++i) a.dispatcher->OnRecord(tick.data(), 2);
  EXPECT_EQ(a.dispatcher->StreamAt(1)->history.SlotsInUse(), TurnHistory::kMostInUse);
  EXPECT_EQ(a.dropped, std::vector<int32_t>{2});
  EXPECT_TRUE(a.left.empty());

  const Bytes event = RaceEvent(6005, 3, 100);
  for (int i = 0; i < 2000; ++i) a.dispatcher->OnRecord(event.data(), 3);
  EXPECT_LE(a.dispatcher->StreamAt(2)->history.Turn(0).size(), TurnHistory::kSlotCapacity);
  EXPECT_EQ(a.dropped, (std::vector<int32_t>{2, 3}));
  EXPECT_TRUE(a.left.empty());
}

TEST(PeerMessageDispatcher, ThirteenthStreamAndSubscriberAreRefused) {
  BinnedHeap heap(true, false);
  heap.Init(1 << 16);
  struct Quiet : DispatcherLink {
    void SendTo(int32_t, const unsigned char*) override {}
    bool IsConnected(int32_t) override { return true; }
    void Drop(int32_t) override {}
    void LeaveGroup(const char*) override {}
    int32_t OwnPeerId() override { return 1; }
  } link;
  PeerMessageDispatcher d(link, heap);
  for (int32_t id = 1; id <= 12; ++id) EXPECT_TRUE(d.AddPeer(id));
  EXPECT_FALSE(d.AddPeer(13));
  EXPECT_TRUE(d.AddPeer(5));
  EXPECT_EQ(d.StreamCount(), 12);
  PeerStream& s = *d.Find(2);
  for (int32_t id = 1; id <= 12; ++id) EXPECT_TRUE(s.AddSubscriber(100 + id, 0));
  EXPECT_FALSE(s.AddSubscriber(200, 0));
  EXPECT_FALSE(s.AddSubscriber(101, 0));
}

}  // namespace
}  // namespace vv::net
