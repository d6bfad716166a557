#pragma once

// Three machines of one LAN session in one process on 127.0.0.1, carrying
// a race's traffic: every 20 ms tick each machine renews four car-state
// streams for each other machine, changes its own player (a replication
// delta), posts a race event into the dispatcher and drives the
// dispatcher with the race clock as the network race does, then runs its
// peer group and session update and takes the delivered turns. Shared by
// the tick's benchmark and the test that the tick allocates nothing.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "NetTestUtil.h"
#include "app/CommandLine.h"
#include "core/Message.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/LanSession.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/PeerMessageDispatcher.h"
#include "net/peer/SessionPlayer.h"
#include "net/replication/ReplicatedSession.h"
#include "net/transport/NetRecordCatalogue.h"
#include "net/transport/NetStateStream.h"
#include "net/transport/NetTransport.h"
#include "platform/Sockets.h"

namespace vv::test {

// A car's state stream: the newest of a record renewed every tick.
class RaceCarStream : public net::NetStateStream {
 public:
  RaceCarStream() {
    record_[0] = net::kRecordCarState;
    record_[1] = 54;
  }
  void Renew(uint8_t tick) {
    std::lock_guard<std::mutex> hold(Lock());
    std::memset(record_ + 2, tick, 54);
    SetHasData(true);
  }
  const unsigned char* NewestRecord() const override { return record_; }

 private:
  unsigned char record_[56] = {};
};

struct RacingMachine {
  static constexpr uint8_t kDigest[SocketLayer::kDigestSize] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                                                 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

  RacingMachine() {
    SetUpLoopbackMachine(context, line, FreeUdpPort(), kDigest);
    session = std::make_unique<net::LanSession>(context, &messages);
  }
  ~RacingMachine() {
    session.reset();
    messages.Shutdown();
  }
  void Tick() {
    ReplicationScope::Use use(context.replication);
    session->Group().Update(20);
    session->Update(20);
    messages.Process(20);
  }
  SessionPlayer* Primary() { return dynamic_cast<SessionPlayer*>(session->PrimaryPlayer()); }

  CommandLine line;
  NetContext context;
  MessageQueue messages;
  std::unique_ptr<net::LanSession> session;
  RaceCarStream streams[2][4];
};

struct RacingSessions {
  using Clock = std::chrono::steady_clock;

  // Hosts, joins the two others, adds the car streams and starts the
  // dispatchers on the race clock; false when the session did not come
  // together.
  bool Build() {
    {
      ReplicationScope::Use use(m[0].context.replication);
      if (!m[0].session->Host()) return false;
      m[0].session->Replicated()->MaxPublicSlots.Set(4);
    }
    for (int j = 1; j < 3; ++j) {
      {
        ReplicationScope::Use use(m[j].context.replication);
        m[j].session->Join(GetLocalAddressBlock(m[0].context), 0, net::Session::kScriptJoinTimeoutMs);
      }
      if (!TickUntil([&] { return m[j].session->GetProgress() != net::Session::JOINING; }, 8000)) return false;
      if (m[j].session->GetProgress() != net::Session::SUCCESS) return false;
    }
    if (!TickUntil([&] { return m[1].session->GetNumPlayers() == 3 && m[2].session->GetNumPlayers() == 3; }, 5000))
      return false;
    for (RacingMachine& me : m) {
      ReplicationScope::Use use(me.context.replication);
      net::PeerGroup& group = me.session->Group();
      net::PeerMessageDispatcher& dispatcher = group.Dispatcher();
      int other = 0;
      for (RacingMachine& them : m) {
        const int32_t id = them.session->Group().OwnId();
        dispatcher.AddPeer(id);
        if (&them == &me) continue;
        std::lock_guard<std::recursive_mutex> hold(group.Transport().Lock());
        for (RaceCarStream& s : me.streams[other]) group.Transport().AddStream(id, &s);
        ++other;
      }
      // The race drives the dispatcher from here on, as the network race
      // does; the peer group's own driving would throw the turns away.
      group.SetDispatcherDriven(false);
      dispatcher.Start();
    }
    return true;
  }
  template <class Done>
  bool TickUntil(Done done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (done()) return true;
      for (RacingMachine& me : m) me.Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  // One 20 ms tick of race traffic; adds the machines' tick times. A
  // machine whose bit is set in `held` is late, as a loaded machine's
  // frame is: its race still posts the tick's event, but its network tick
  // and its dispatcher wait for a later round, which then carries all the
  // rounds it missed at once (its transport thread runs on meanwhile).
  void Tick(uint8_t tick, double* tickSeconds, unsigned held = 0) {
    const auto end = Clock::now() + std::chrono::milliseconds(20);
    raceTime += 20;
    for (int i = 0; i < 3; ++i) {
      RacingMachine& me = m[i];
      ReplicationScope::Use use(me.context.replication);
      for (auto& toPeer : me.streams)
        for (RaceCarStream& s : toPeer) s.Renew(tick);
      if (SessionPlayer* player = me.Primary()) player->RaceLevel.Set(tick % 16);
      net::PeerMessageDispatcher& dispatcher = me.session->Group().Dispatcher();
      Message event;
      event.id = 6012;
      event.argument = tick;
      event.player = raceTime;
      event.SetCategory();
      dispatcher.Handle(event);
      if (held & (1u << i)) continue;
      const auto start = Clock::now();
      me.Tick();
      dispatcher.Update(raceTime);
      Message out;
      while (dispatcher.NextMessage(out)) ++delivered;
      *tickSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::this_thread::sleep_until(end);
  }
  // Every machine still in the one session of three: a machine that lost
  // the others stays in a session of its own.
  bool AllInSession() {
    for (RacingMachine& me : m)
      if (me.session->GetProgress() != net::Session::SUCCESS || me.session->GetNumPlayers() != 3) return false;
    return true;
  }

  RacingMachine m[3];
  int32_t raceTime = 0;
  uint64_t delivered = 0;
};

}  // namespace vv::test
