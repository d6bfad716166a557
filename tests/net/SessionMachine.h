#pragma once

// Machines of session tests in one process: each a network context on
// 127.0.0.1 with its own command line, message queue and LAN session,
// ticked by the test as the network tick would be.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetTestUtil.h"
#include "app/CommandLine.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/LanSession.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/SessionPlayer.h"
#include "net/replication/ReplicatedSession.h"

namespace vv::test {

inline constexpr uint8_t kSessionDigest[SocketLayer::kDigestSize] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8,
                                                                     4, 5, 9, 0, 4, 5, 2, 3, 5, 3};

struct SessionMachine {
  // `options` is the machine's command line (such as "-exportstats=a.xml").
  explicit SessionMachine(const std::string& options = "") {
    if (!options.empty()) line.Parse(options.c_str());
    SetUpLoopbackMachine(context, line, FreeUdpPort(), kSessionDigest);
    session = std::make_unique<net::LanSession>(context, &messages);
    messages.AddListener(&SessionMachine::Heard,
                         Message::CategoryOf(msg::kResultsDone) | Message::CategoryOf(EVENT_RACE_BEGIN) |
                             Message::CategoryOf(EVENT_NETWORK_JOIN_RESULT),
                         this);
  }
  ~SessionMachine() {
    session.reset();
    messages.Shutdown();
  }
  static void Heard(const Message& message, void* user) {
    auto* self = static_cast<SessionMachine*>(user);
    if (message.id == msg::kResultsDone) ++self->resultsDone;
    if (message.id == EVENT_RACE_BEGIN) ++self->raceBegins;
  }
  void Tick() {
    ReplicationScope::Use use(context.replication);
    session->Group().Update(20);
    session->Update(20);
    messages.Process(20);
  }
  ReplicatedSession& State() { return *session->Replicated(); }
  SessionPlayer* Primary() { return dynamic_cast<SessionPlayer*>(session->PrimaryPlayer()); }

  CommandLine line;
  NetContext context;
  MessageQueue messages;
  std::unique_ptr<net::LanSession> session;
  int resultsDone = 0;
  int raceBegins = 0;
};

// Ticks every machine (each 10 ms) until done() or `ms` pass.
template <class Done>
bool TickAll(const std::vector<SessionMachine*>& machines, Done done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    for (SessionMachine* m : machines) m->Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Joins `joiner` to the session `host` hosts and makes its primary player
// ready; false when either does not happen in time.
inline bool JoinAndReady(SessionMachine& host, SessionMachine& joiner, const std::vector<SessionMachine*>& all) {
  {
    ReplicationScope::Use use(joiner.context.replication);
    joiner.session->Join(GetLocalAddressBlock(host.context), 0, net::Session::kScriptJoinTimeoutMs);
  }
  if (!TickAll(all, [&] { return joiner.session->GetProgress() != net::Session::JOINING; }, 8000)) return false;
  if (joiner.session->GetProgress() != net::Session::SUCCESS || !joiner.Primary()) return false;
  {
    ReplicationScope::Use use(joiner.context.replication);
    joiner.Primary()->SetReady(true);
  }
  return TickAll(all, [&] { return joiner.Primary()->IsReady() && !joiner.Primary()->IsReadyStatePending(); }, 5000);
}

}  // namespace vv::test
