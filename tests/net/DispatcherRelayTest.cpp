// Three peer groups on real sockets, every datagram between them crossing
// the impairment relay, each posting race events through its message
// queue and its dispatcher as a network race does, on a race clock that
// runs faster than real time: four times while all three are there, twice
// while the transports wait out the silence of the one killed (a
// connection is lost after 5 s, which must stay well inside the 24 s of
// race after which a lagging peer is cut off).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NetRelay.h"
#include "NetTestUtil.h"
#include "RelayedPeers.h"
#include "app/CommandLine.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"

namespace vv {
namespace {

namespace p = platform;

struct Delivered {
  int32_t id, argument, time;
  uint32_t data;
  bool operator==(const Delivered& o) const {
    return id == o.id && argument == o.argument && time == o.time && data == o.data;
  }
};

struct Machine {
  Machine(int32_t id, uint16_t front, uint16_t lan) : id(id) {
    line.Parse(("-public_addr=127.0.0.1:" + std::to_string(front)).c_str());
    context = std::make_unique<NetContext>();
    context->commandLine = &line;
    context->commandLineAddressesOnly = true;
    context->adapters = [] { return p::Adapters{}; };
    context->gamePort = test::FreeUdpPort();
    context->broadcastPort = lan;
    context->lanLoopbackOnly = true;
    group = net::PeerGroup::Acquire(*context);
    group->SetOwnId(id);
    group->SetHost(id == 1);
    // The race drives the dispatcher, not the group.
    group->SetDispatcherDriven(false);
    queue.AddReceiver(&group->Dispatcher());
    group->Dispatcher().AddListener(&Machine::Heard, EVENTTYPE_RACE_EVENTS | EVENTTYPE_NETWORK, this);
  }
  ~Machine() { Kill(); }
  void Kill() {
    if (!group) return;
    queue.Shutdown();
    group->Release();
    group = nullptr;
    context.reset();
  }

  static void Heard(const Message& m, void* user) {
    static_cast<Machine*>(user)->got.push_back({m.id, m.argument, m.player, m.data.Word()});
  }
  // Posts the events due by `now`, then one race frame.
  void Frame(int32_t now) {
    while (next < plan.size() && plan[next].time <= now) {
      Message m;
      m.id = plan[next].id;
      m.argument = plan[next].argument;
      m.player = plan[next].time;
      m.data = MessageData::FromWord(plan[next].data);
      queue.Post(m);
      ++next;
    }
    queue.Process(0);
    group->Dispatcher().Update(now);
    group->Update(20);
    queue.Process(0);
  }
  // `count` race events at seeded times from `from` to `to`.
  void Plan(uint32_t seed, int count, int32_t from, int32_t to) {
    std::mt19937 random(seed);
    std::vector<Delivered> events;
    for (int i = 0; i < count; ++i) {
      int32_t messageId;
      // The race events the message queue knows: 6001 to 6042.
      do messageId = 6001 + int32_t(random() % 42);
      while (net::PeerMessageDispatcher::StaysLocal(messageId));
      events.push_back({messageId, int32_t(random() % 256), from + int32_t(random() % uint32_t(to - from)), uint32_t(random())});
    }
    std::stable_sort(events.begin(), events.end(), [](const Delivered& a, const Delivered& b) { return a.time < b.time; });
    plan.insert(plan.end(), events.begin(), events.end());
  }
  size_t RaceEventsGot() const {
    size_t n = 0;
    for (const Delivered& d : got) n += d.id < 7000;
    return n;
  }

  int32_t id;
  CommandLine line;
  std::unique_ptr<NetContext> context;
  net::PeerGroup* group;
  MessageQueue queue;
  std::vector<Delivered> plan;
  size_t next = 0;
  std::vector<Delivered> got;
};

TEST(DispatcherRelay, ThreeMachinesDeliverOneListAndAKilledOnesDepartureAtOnePlace) {
  tools::NetRelay relay;
  ASSERT_TRUE(relay.Open(3, 20261216));
  relay.SetImpairment(test::LossyLinks());
  const uint16_t lan = test::FreeUdpPort();
  std::vector<std::unique_ptr<Machine>> m;
  for (int i = 0; i < 3; ++i) {
    m.push_back(std::make_unique<Machine>(i + 1, relay.FrontPort(i), lan));
    ASSERT_TRUE(m.back()->group->Bound());
    relay.SetPeer(i, {p::HostToNet32(0x7f000001u), p::HostToNet16(m.back()->group->BoundGamePort())});
  }
  relay.Start();
  test::ConnectAll({{m[0]->group, m[0]->context.get(), 1}, {m[1]->group, m[1]->context.get(), 2},
                    {m[2]->group, m[2]->context.get(), 3}});
  for (auto& a : m) {
    for (int32_t id = 3; id >= 1; --id) a->group->Dispatcher().AddPeer(id);
    a->group->Dispatcher().Start();
    a->Plan(uint32_t(a->id) * 7919u, 200, 0, 30000);
  }

  constexpr int32_t kFrameMs = 20;
  int32_t now = 0;
  // Frames until done() or `limitMs` of frames (each also sleeps a frame's
  // time, so the transports' timers get at least that long in real time,
  // and more on a loaded machine, whose frames come late).
  auto run = [&](int32_t speed, auto done, int limitMs) {
    for (int left = limitMs / kFrameMs; left > 0 && !done(); --left) {
      now += kFrameMs * speed;
      for (auto& a : m)
        if (a->group) a->Frame(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
    }
  };
  run(4, [&] { return now >= 30000 && m[0]->RaceEventsGot() == 600 && m[1]->RaceEventsGot() == 600 &&
                   m[2]->RaceEventsGot() == 600; },
      20000);
  for (auto& a : m) {
    SCOPED_TRACE(a->id);
    ASSERT_EQ(a->got.size(), 600u);
    EXPECT_TRUE(a->got == m[0]->got);
  }
  // Delivered in time order, turn by turn.
  for (size_t i = 1; i < m[0]->got.size(); ++i) ASSERT_LE(m[0]->got[i - 1].time / 500, m[0]->got[i].time / 500);

  // Machine 3 dies without a word; the others go on posting.
  relay.Block(2, 0);
  relay.Block(2, 1);
  m[2]->Kill();
  for (int i = 0; i < 2; ++i) m[size_t(i)]->Plan(uint32_t(i) + 99u, 50, now, now + 10000);
  const int32_t killedAt = now;
  run(2, [&] {
    return now > killedAt + 10000 && m[0]->RaceEventsGot() == 700 && m[1]->RaceEventsGot() == 700;
  }, 20000);
  relay.Stop();
  ASSERT_EQ(m[0]->RaceEventsGot(), 700u);
  EXPECT_TRUE(m[0]->got == m[1]->got);
  int departures = 0;
  for (const Delivered& d : m[0]->got)
    if (d.id == EVENT_NETWORK_PEER_DEPARTED) {
      ++departures;
      EXPECT_EQ(d.argument, 3);
      // At the start of the turn the others were waiting for when they gave
      // machine 3 up: never after the turn it died in.
      EXPECT_EQ(d.time % 500, 0);
      EXPECT_LE(d.time, killedAt + 500);
    }
  EXPECT_EQ(departures, 1);
  // What machine 3 got before it died is where the others have it.
  ASSERT_LE(m[2]->got.size(), m[0]->got.size());
  EXPECT_TRUE(std::equal(m[2]->got.begin(), m[2]->got.end(), m[0]->got.begin()));
  std::printf("[ turns    ] relay dropped %llu, duplicated %llu of %llu datagrams; race time %d ms\n",
              (unsigned long long)relay.Counts().dropped, (unsigned long long)relay.Counts().duplicated,
              (unsigned long long)relay.Counts().received, int(now));
}

TEST(DispatcherRelay, TheGroupDrivesTheDispatcherByItsClampedStepAndDropsWhatItDelivers) {
  const uint16_t lan = test::FreeUdpPort();
  Machine a(1, test::FreeUdpPort(), lan);
  a.group->SetDispatcherDriven(true);
  a.group->Dispatcher().AddPeer(1);
  a.group->Dispatcher().Start();
  a.group->Update(70);
  EXPECT_EQ(a.group->Dispatcher().Now(), 50);
  for (int i = 0; i < 30; ++i) a.group->Update(50);
  EXPECT_EQ(a.group->Dispatcher().Now(), 1550);
  EXPECT_EQ(a.group->Dispatcher().DeliveredTurns(), 3);
  EXPECT_TRUE(a.group->Dispatcher().IncomingEmpty());
}

}  // namespace
}  // namespace vv
