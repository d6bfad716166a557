/*
 * Puts a whole online machine on loopback, so that a test can run hosts and joiners side by side
 * without a real network. SetUpOnlineMachine fills the context first and then builds the manager
 * on it; OnlineHost adds a session that works on both. Nothing moves by itself: Tick drives the
 * peer group, manager, session and message queue, and TickUntil repeats it while a test waits.
 * Results come back as messages, which Heard stores in `created` and `joined`. The session's clock
 * is `now`, which the test moves by hand.
 */
#pragma once

// Machines of online play in one test process: a started lobby on a base
// port of its own, and a host whose online session reports to it, each
// machine with its own context, online services and message queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../lobby/LobbyKits.h"
#include "../lobby/LobbyOnBasePort.h"
#include "../lobby/LobbyProcess.h"
#include "../net/NetTestUtil.h"
#include "app/CommandLine.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"
#include "online/OnlineServiceManager.h"
#include "online/OnlineSession.h"
#include "OnlineSessionDoubles.h"
#include "platform/matchmaking/MatchmakingKit.h"

namespace vv::test {

// Machines set up here share this digest, so they count as having the same content. In lower-case
// hex it is the datachecksum text that the session list's tests expect in their filter (16 becomes
// "10"), so the two must change together.
inline constexpr uint8_t kDigest[SocketLayer::kDigestSize] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6,
                                                       7,    8,    9,    10,   11, 12, 13, 14, 15, 16};

// A fixed adapter in place of the computer's own, so that results do not depend on where the tests
// run.
inline p::Adapters OneEthernetAdapter() {
  p::Adapters adapters;
  adapters.hasEthernet = true;
  const uint8_t mac[6] = {0x02, 0x31, 0x32, 0x33, 0x34, 0x35};
  std::copy(mac, mac + 6, adapters.hardwareAddress);
  return adapters;
}

// The command line, context and online services of a machine reached on
// 127.0.0.1, its kit finding the browsing master and both NAT servers
// at the lobby unless `atLobby` is false (no browser can then be made).
inline std::unique_ptr<OnlineServiceManager> SetUpOnlineMachine(CommandLine& line, NetContext& context,
                                                                const char* args, uint16_t lobbyBase,
                                                                uint16_t gamePort = 0,
                                                                OnlineServiceManager::Setup setup = {},
                                                                bool atLobby = true) {
  line.Parse(args);
  // The context keeps a pointer, so `line` must outlive every use of the context.
  context.commandLine = &line;
  context.adapters = OneEthernetAdapter;
  context.gamePort = gamePort ? gamePort : FreeUdpPort();
  context.broadcastPort = FreeUdpPort();
  context.lanLoopbackOnly = true;
  context.sockets.StoreContentDigest(kDigest);
  // The lobby port overwrites the one in the caller's setup; its other fields, such as a clock, go
  // through unchanged.
  setup.lobbyPort = lobbyBase;
  auto manager = std::make_unique<OnlineServiceManager>(context, std::move(setup));
  if (!atLobby) return manager;
  for (p::MatchmakingKit::Service service :
       {p::MatchmakingKit::kBrowsingMaster, p::MatchmakingKit::kNatServer1, p::MatchmakingKit::kNatServer2})
    manager->Kit().SetServiceAddress(service, "127.0.0.1");
  return manager;
}

// A hosting machine with its online services, its session and a timer the
// test moves.
struct OnlineHost {
  // The manager must exist before the session, which takes it by reference. The arguments are
  // parsed inside SetUpOnlineMachine, before either of them is made.
  OnlineHost(uint16_t lobbyBase, const char* args = "", uint16_t gamePort = 0, const char* secretKey = nullptr,
             bool reportMaster = true) {
    manager = SetUpOnlineMachine(line, context, args, lobbyBase, gamePort);
    if (reportMaster) manager->Kit().SetServiceAddress(p::MatchmakingKit::kQueryReportMaster, "127.0.0.1");
    // The clock lambda and the listener below both hold `this`, so the host has to stay at one
    // address for its whole life.
    session = std::make_unique<OnlineSession>(context, *manager, &messages,
                                              OnlineSessionParts{&kicks, &presence, nullptr, secretKey}, [this] { return now; });
    messages.AddListener(&OnlineHost::Heard,
                         Message::CategoryOf(EVENT_NETWORK_CREATE_SESSION_RESULT) |
                             Message::CategoryOf(EVENT_NETWORK_JOIN_RESULT),
                         this);
  }
  // Tears down users before what they use: the session works on the manager and posts to the
  // queue, so the queue shuts down last.
  ~OnlineHost() {
    session.reset();
    manager.reset();
    messages.Shutdown();
  }
  // Listeners are registered by category, which can cover more than one message, so the exact id
  // is checked again here.
  static void Heard(const Message& message, void* user) {
    if (message.id == EVENT_NETWORK_CREATE_SESSION_RESULT)
      static_cast<OnlineHost*>(user)->created.push_back(message.data.AsInt());
    if (message.id == EVENT_NETWORK_JOIN_RESULT) static_cast<OnlineHost*>(user)->joined.push_back(message.data.AsInt());
  }
  // The queue comes last, after the steps that can post to it. The steps get a fixed 20 ms however
  // much real time has passed, and `now` is not touched.
  void Tick() {
    ReplicationScope::Use use(context.replication);
    session->Group().Update(20);
    manager->Update(20);
    session->Update(20);
    messages.Process(20);
  }
  // The limit is in real time: with 10 ms of sleep a round, 60000 ms allows at most about 6000
  // ticks, or 120 s of time as the session counts it. The last call of `done` decides when the
  // time runs out.
  template <class Done>
  bool TickUntil(Done done, int ms = 60000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      Tick();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  // Meant for one call per host: `created` is not emptied, so a second call would take the first
  // call's result for its own. Data 1 in the result means success.
  bool Hosted(uint32_t maxPublic = 8) {
    {
      ReplicationScope::Use use(context.replication);
      if (!session->Host()) return false;
      State().MaxPublicSlots.Set(maxPublic);
      // U+0141 does not fit in one byte. A searching machine reads the name as "BobA room", since
      // the low byte 0x41 is 'A'.
      State().SessionName.Set(u"Bob\u0141 room");
    }
    return TickUntil([&] { return !created.empty(); }) && created.back() == 1;
  }
  bool Listed() {
    return TickUntil([&] { return manager->Kit().Reporting().Listed(); });
  }
  ReplicatedSession& State() { return *session->Replicated(); }
  // The race is filled in before it enters the list, so the list never holds a half-set one.
  ReplicatedRaceInfo* AddRace(uint32_t eventType, uint32_t stage = 0, uint32_t laps = 3) {
    ReplicationScope::Use use(context.replication);
    auto* race = new ReplicatedRaceInfo;
    race->EventType.Set(eventType);
    race->StageNr.Set(stage);
    race->LapsOrTimeLimit.Set(laps);
    State().Races.PushBack(race);
    return race;
  }
  // Takes the numeric key id: with "-host=Ann's" on the command line, Key(123) gives "Ann_s".
  std::string Key(int key) {
    p::KeyBuffer out;
    session->ServerKey(key, out);
    return out.Value();
  }
  // Signed, as the host key is written in reports; an address block holds the same bits unsigned,
  // so a key of "-7" matches the id uint32_t(-7).
  int32_t MachineId() { return int32_t(GetLocalAddressBlock(context).id); }

  // The order of these members matters: the session and manager refer to the ones above them,
  // which must be built earlier and destroyed later.
  CommandLine line;
  NetContext context;
  MessageQueue messages;
  RecordingKickFlags kicks;
  RecordingPresenceStatus presence;
  std::unique_ptr<OnlineServiceManager> manager;
  std::unique_ptr<OnlineSession> session;
  std::vector<int32_t> created;
  std::vector<int32_t> joined;
  int64_t now = 0;
};


}  // namespace vv::test
