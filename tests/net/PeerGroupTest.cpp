// Peer groups on real sockets: each machine a network context of its own,
// its game port on 127.0.0.1 and the LAN broadcast port shared through the
// loopback broadcast address 127.255.255.255.

#include "net/peer/PeerGroup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LanNamespaces.h"
#include "NetTestUtil.h"
#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroupSender.h"
#include "net/transport/NetRecordCatalogue.h"

namespace vv {
namespace {

namespace p = platform;
using net::PeerGroup;
using Clock = std::chrono::steady_clock;

// A machine that never answers: 127.0.0.1 on a port nothing holds.
net::NetAddressBlock Silent(uint32_t machineId) {
  net::NetAddressBlock block;
  const net::NetEndpoint at = ToNetEndpoint({p::HostToNet32(0x7f000001u), p::HostToNet16(test::FreeUdpPort())});
  block.Set(machineId, &at, 1);
  return block;
}

struct Machine {
  // On the loopback unless `lan` (a machine in a namespace the test made).
  Machine(uint16_t gamePort, uint16_t broadcastPort, const char* args = "", bool lan = false) {
    line.Parse(args);
    context.commandLine = &line;
    context.adapters = [] { return p::Adapters{}; };
    context.gamePort = gamePort;
    context.broadcastPort = broadcastPort;
    context.lanLoopbackOnly = !lan;
    group = PeerGroup::Acquire(context);
  }
  ~Machine() {
    if (group) group->Release();
  }
  CommandLine line;
  NetContext context;
  PeerGroup* group = nullptr;
};

// Network ticks of 20 ms on every machine until done() or the time is up.
template <class Done>
bool Tick(std::vector<Machine*> machines, Done done, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (done()) return true;
    for (Machine* m : machines) m->group->Update(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Ticks until done() or the search of every searcher has ended: a search
// hears answers for 2,500 ms of its machine's own ticks, however long a
// loaded machine takes over them on the wall clock (60 s at most).
template <class Done>
bool WhileSearching(std::vector<Machine*> machines, std::vector<Machine*> searchers, Done done) {
  auto over = [&] {
    for (Machine* m : searchers)
      if (m->group->Searching()) return false;
    return true;
  };
  Tick(machines, [&] { return done() || over(); }, 60000);
  return done();
}

struct Found {
  std::vector<std::string> descriptions;
  int done = 0;
  static void Result(size_t length, const unsigned char* description, const p::Ipv4Endpoint&, void* user) {
    static_cast<Found*>(user)->descriptions.emplace_back(reinterpret_cast<const char*>(description), length - 14);
  }
  static void Done(int32_t, void* user) { ++static_cast<Found*>(user)->done; }
  void Listen(PeerGroup& group) {
    group.SearchResultListeners().push_back({&Found::Result, this});
    group.SearchDoneListeners().push_back({&Found::Done, this});
  }
};

// A host that describes its session by a text of its own.
struct Describer {
  std::string text;
  static void Provide(size_t* length, size_t capacity, unsigned char* buffer, void* user) {
    const std::string& text = static_cast<Describer*>(user)->text;
    *length = std::min(text.size(), capacity);
    std::memcpy(buffer, text.data(), *length);
  }
  void Host(PeerGroup& group) {
    group.SetOwnId(1);
    group.SetHost(true);
    group.SetAnswerSearches(true);
    group.SessionInfoProviders().push_back({&Describer::Provide, this});
  }
};

TEST(PeerGroup, OneGroupPerContextWhileItIsHeld) {
  Machine m(test::FreeUdpPort(), test::FreeUdpPort());
  ASSERT_TRUE(m.group->Bound());
  EXPECT_EQ(PeerGroup::Acquire(m.context), m.group);
  m.group->Release();
  EXPECT_EQ(PeerGroup::Of(m.context), m.group);
  m.group->Release();
  m.group = nullptr;
  EXPECT_EQ(PeerGroup::Of(m.context), nullptr);
}

TEST(PeerGroup, AStepAbove50MsAdvancesTheTimersBy50) {
  Machine m(test::FreeUdpPort(), test::FreeUdpPort());
  m.group->SearchTick();
  m.group->Update(70);
  EXPECT_EQ(m.group->LastStepMs(), 50);
  EXPECT_EQ(m.group->KeepAliveAccumulated(), 50u);
  EXPECT_EQ(m.group->SearchAccumulated(), 50u);
  m.group->Update(30);
  EXPECT_EQ(m.group->KeepAliveAccumulated(), 80u);
}

TEST(PeerGroup, HostFromTheCommandLineMayNotBroadcast) {
  Machine plain(test::FreeUdpPort(), test::FreeUdpPort());
  EXPECT_TRUE(plain.group->BroadcastAllowed());
  Machine host(test::FreeUdpPort(), test::FreeUdpPort(), "-host");
  EXPECT_FALSE(host.group->BroadcastAllowed());
}

TEST(PeerGroup, SearchSendsFiveTimesAndTheSixthTickEndsIt) {
  Machine m(test::FreeUdpPort(), test::FreeUdpPort());
  Found found;
  found.Listen(*m.group);
  m.group->SearchTick();
  EXPECT_TRUE(m.group->Searching());
  EXPECT_TRUE(m.group->SearchTimerEnabled());
  for (int tick = 2; tick <= 5; ++tick) m.group->SearchTick();
  EXPECT_TRUE(m.group->Searching());
  EXPECT_EQ(found.done, 0);
  m.group->SearchTick();
  EXPECT_FALSE(m.group->Searching());
  EXPECT_FALSE(m.group->SearchTimerEnabled());
  EXPECT_EQ(found.done, 1);
  // Through the search timer: 2,500 ms from the start to the end.
  m.group->SearchTick();
  for (int step = 0; step < 49; ++step) m.group->Update(50);
  EXPECT_EQ(found.done, 1);
  m.group->Update(50);
  EXPECT_EQ(found.done, 2);
}

TEST(PeerGroup, SearchFindsEveryHostOnThisComputerEvenOnTheSameGamePort) {
  const uint16_t lan = test::FreeUdpPort();
  const uint16_t game = test::FreeUdpPort();
  Machine first(game, lan), second(game, lan), client(test::FreeUdpPort(), lan);
  ASSERT_TRUE(first.group->Bound());
  ASSERT_TRUE(second.group->Bound());
  ASSERT_TRUE(client.group->Bound());
  // The second takes the next free port and its address block says so.
  EXPECT_EQ(first.group->BoundGamePort(), game);
  EXPECT_NE(second.group->BoundGamePort(), game);
  EXPECT_NE(second.group->BoundGamePort(), lan);
  EXPECT_EQ(GetLocalAddressBlock(second.context).entries[0].port, second.group->BoundGamePort());

  Describer a{"first host"}, b{"second host"};
  a.Host(*first.group);
  b.Host(*second.group);
  Found found;
  found.Listen(*client.group);
  client.group->SearchTick();
  ASSERT_TRUE(WhileSearching({&first, &second, &client}, {&client}, [&] { return found.descriptions.size() >= 2; }));
  std::sort(found.descriptions.begin(), found.descriptions.end());
  EXPECT_EQ(found.descriptions[0], "first host");
  EXPECT_EQ(found.descriptions[1], "second host");
}

// A host that may not broadcast answers each search at the searcher's game
// port: on one computer every game shares the LAN port, so an answer sent
// there would reach one socket of them (often the host's own, bound last).
TEST(PeerGroup, AHostFromTheCommandLineAnswersEverySearcherOnThisComputer) {
  const uint16_t lan = test::FreeUdpPort();
  Machine first(test::FreeUdpPort(), lan), second(test::FreeUdpPort(), lan);
  Machine host(test::FreeUdpPort(), lan, "-host");
  ASSERT_TRUE(first.group->Bound() && second.group->Bound() && host.group->Bound());
  ASSERT_FALSE(host.group->BroadcastAllowed());
  Describer d{"hosted from the command line"};
  d.Host(*host.group);
  Found a, b;
  a.Listen(*first.group);
  b.Listen(*second.group);
  first.group->SearchTick();
  second.group->SearchTick();
  ASSERT_TRUE(WhileSearching({&host, &first, &second}, {&first, &second},
                             [&] { return !a.descriptions.empty() && !b.descriptions.empty(); }));
  EXPECT_EQ(a.descriptions[0], d.text);
  EXPECT_EQ(b.descriptions[0], d.text);
}

// A machine whose sockets (and receive thread) live in namespace i of the
// pair.
std::unique_ptr<Machine> MachineIn(const test::LanNamespaces& lan, int i, uint16_t gamePort, uint16_t broadcastPort,
                                   const char* args = "") {
  std::unique_ptr<Machine> machine;
  std::thread inside([&] {
    const int fd = open(("/var/run/netns/" + lan.names[i]).c_str(), O_RDONLY);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
      if (fd >= 0) close(fd);
      return;
    }
    close(fd);
    machine = std::make_unique<Machine>(gamePort, broadcastPort, args, true);
  });
  inside.join();
  return machine;
}

// A host started with "-host" may not broadcast: it answers the searcher's
// own address.
TEST(PeerGroup, SearchFindsAHostOnAnotherMachineOfTheLan) {
  test::LanNamespaces lan;
  if (!lan.Ready()) GTEST_SKIP() << lan.why;
  for (const char* args : {"", "-host"}) {
    SCOPED_TRACE(args);
    std::unique_ptr<Machine> host = MachineIn(lan, 0, 23900, 23901, args);
    std::unique_ptr<Machine> client = MachineIn(lan, 1, 23900, 23901);
    ASSERT_TRUE(host && client);
    ASSERT_TRUE(host->group->Bound());
    ASSERT_TRUE(client->group->Bound());
    EXPECT_EQ(host->group->BroadcastAllowed(), *args == 0);
    Describer d{"across the lan"};
    d.Host(*host->group);
    Found found;
    found.Listen(*client->group);
    client->group->SearchTick();
    ASSERT_TRUE(WhileSearching({host.get(), client.get()}, {client.get()}, [&] { return !found.descriptions.empty(); }));
    EXPECT_EQ(found.descriptions[0], "across the lan");
  }
}

TEST(PeerGroup, AnswersAreTakenOnlyForThisMachinesRunningSearch) {
  const uint16_t lan = test::FreeUdpPort();
  Machine host(test::FreeUdpPort(), lan), client(test::FreeUdpPort(), lan), quiet(test::FreeUdpPort(), lan);
  Describer d{std::string(PeerGroup::kDescriptionCapacity, 'd')};
  d.Host(*host.group);
  Describer q{"quiet"};
  q.Host(*quiet.group);
  quiet.group->SetAnswerSearches(false);
  Found found;
  found.Listen(*client.group);
  auto answer = [&](uint32_t word0, uint32_t word1) {
    unsigned char record[20] = {net::kRecordLanAnswer, 18};
    StoreLE32(record + 6, word0);
    StoreLE32(record + 10, word1);
    std::memcpy(record + 14, "forged", 6);
    host.group->Broadcast(record);
  };
  const uint32_t* id = client.group->SearchId();
  // No search running: even the right words are dropped.
  answer(id[0], id[1]);
  Tick({&host, &client}, [] { return false; }, 300);
  EXPECT_TRUE(found.descriptions.empty());

  client.group->SearchTick();
  answer(id[0] ^ 1, id[1]);
  answer(id[0], id[1] ^ 0x80000000u);
  ASSERT_TRUE(WhileSearching({&host, &client, &quiet}, {&client}, [&] { return !found.descriptions.empty(); }));
  Tick({&host, &client, &quiet}, [] { return false; }, 600);
  // Only the real host's answers: a full description, never the forged
  // ones nor the quiet host.
  for (const std::string& text : found.descriptions) EXPECT_EQ(text, d.text);
}

// A client whose link to its host breaks before it is joined asks again,
// from a fresh link, while its join's wait lasts, and fails once the wait
// is over; a joined one stays joined. Dropping every connection (this
// machine leaving) ends a join at once.
TEST(PeerGroup, AClientWhoseHostLinkBreaksAsksAgainWhileItsWaitLastsUnlessJoined) {
  struct Case {
    int32_t state;
    int32_t waitMs;
    bool leaves;
    int32_t after;
    int asks;
  };
  const Case cases[] = {
      {PeerGroup::kRequestSent, 5000, false, PeerGroup::kRequestSent, 2},
      {PeerGroup::kOwnIdAssigned, 5000, false, PeerGroup::kRequestSent, 2},
      {PeerGroup::kFullyMeshed, 5000, false, PeerGroup::kRequestSent, 2},
      {PeerGroup::kOwnIdAssigned, 30, false, PeerGroup::kFailed, 1},
      {PeerGroup::kOwnIdAssigned, 5000, true, PeerGroup::kFailed, 1},
      {PeerGroup::kJoined, 5000, false, PeerGroup::kJoined, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << ", wait " << c.waitMs << (c.leaves ? ", leaving" : ""));
    Machine client(test::FreeUdpPort(), test::FreeUdpPort());
    const net::NetAddressBlock target = Silent(0x1234);
    unsigned char request[PeerGroup::kJoinRequestSize] = {net::kRecordJoinRequest, PeerGroup::kJoinRequestSize - 2};
    client.group->Join(target, 77, c.waitMs, request);
    EXPECT_EQ(client.group->HostId(), 0);
    client.group->SetState(c.state);
    if (c.state == PeerGroup::kOwnIdAssigned) client.group->SetOwnId(5);
    client.group->Update(20);
    EXPECT_EQ(client.group->State(), c.state);
    if (c.leaves) {
      client.group->DropAllConnections();
    } else {
      client.group->DropPeer(0);
    }
    client.group->Update(20);
    EXPECT_EQ(client.group->State(), c.after);
    EXPECT_EQ(client.group->JoinAsks(), c.asks);
    if (c.after != PeerGroup::kRequestSent) continue;
    // A fresh link to the target, no own id.
    EXPECT_FALSE(client.group->OwnIdKnown());
    EXPECT_EQ(client.group->HostId(), 0);
    EXPECT_TRUE(client.group->IsHostConnected());
    EXPECT_EQ(client.group->Transport().ConnectionCount(), 1);
  }
}

TEST(PeerGroup, AJoinTargetSilentForTheJoinTimeOutFails) {
  Machine client(test::FreeUdpPort(), test::FreeUdpPort());
  const net::NetAddressBlock target = Silent(0x4321);
  unsigned char request[PeerGroup::kJoinRequestSize] = {net::kRecordJoinRequest, PeerGroup::kJoinRequestSize - 2};
  client.group->Join(target, 78, 300, request);
  ASSERT_TRUE(Tick({&client}, [&] { return client.group->State() == PeerGroup::kFailed; }, 2000));
}

TEST(PeerGroup, TheCarsResetMessageReachesEveryOtherPeerNotItsSender) {
  const uint16_t lan = test::FreeUdpPort();
  Machine m1(test::FreeUdpPort(), lan), m2(test::FreeUdpPort(), lan), m3(test::FreeUdpPort(), lan);
  Machine* ms[] = {&m1, &m2, &m3};
  for (int i = 0; i < 3; ++i) {
    ms[i]->group->SetOwnId(i + 1);
    ms[i]->group->SetHost(i == 0);
  }
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      if (a != b) {
        std::lock_guard<std::recursive_mutex> hold(ms[a]->group->Transport().Lock());
        ms[a]->group->Transport().AddConnection(2000, GetLocalAddressBlock(ms[b]->context), b + 1, nullptr, nullptr);
      }
  struct Heard {
    std::vector<int32_t> from;
    static void On(const unsigned char* record, int32_t sender, const net::NetAddressBlock&, void* user) {
      if (record[0] == PeerSender::kResetMessage && record[1] == 1 && record[2] == 0)
        static_cast<Heard*>(user)->from.push_back(sender);
    }
  } heard[3];
  for (int i = 0; i < 3; ++i) ms[i]->group->MessageListeners().push_back({&Heard::On, &heard[i]});
  ASSERT_TRUE(Tick({&m1, &m2, &m3},
                   [&] {
                     for (Machine* a : ms)
                       for (int b = 1; b <= 3; ++b)
                         if (b != a->group->OwnId() && !a->group->IsPeerConnected(b)) return false;
                     std::lock_guard<std::recursive_mutex> hold(m1.group->Transport().Lock());
                     return m1.group->Transport().Find(2)->Established() && m1.group->Transport().Find(3)->Established();
                   },
                   5000));
  PeerGroupSender sender(&m1.context);
  const uint8_t reset[3] = {PeerSender::kResetMessage, 1, 0};
  sender.SendToAll(reset, sizeof reset);
  ASSERT_TRUE(Tick({&m1, &m2, &m3}, [&] { return heard[1].from.size() == 1 && heard[2].from.size() == 1; }, 3000));
  Tick({&m1, &m2, &m3}, [] { return false; }, 200);
  EXPECT_TRUE(heard[0].from.empty());
  EXPECT_EQ(heard[1].from, std::vector<int32_t>{1});
  EXPECT_EQ(heard[2].from, std::vector<int32_t>{1});
}

}  // namespace
}  // namespace vv
