// The network race's start on the shared clock, its stunt hold, its online
// waits and the nitro check: machines (network contexts) in one process on
// 127.0.0.1, each with its own message queue and race, ticked by hand.

#include "net/race/NetworkRace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "NetTestUtil.h"
#include "PropertyDbTestUtil.h"
#include "SessionJoinUtil.h"
#include "app/CommandLine.h"
#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/PropertyDbFile.h"
#include "game/GameMessages.h"
#include "game/flow/RaceData.h"
#include "game/race/Player.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/LanSession.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/PeerMessageDispatcher.h"
#include "net/peer/SessionPlayer.h"
#include "net/race/RemotePlayerController.h"
#include "net/race/RemotePlayerLink.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedSession.h"

namespace vv {
namespace {

using net::Session;
using Heard = std::pair<int32_t, int32_t>;  // message id and argument

constexpr uint8_t kDigest[SocketLayer::kDigestSize] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};

// A participant that only stands in the race: no car, no input.
class StandingPlayer : public Player {
 public:
  StandingPlayer(int32_t number, int32_t type, int32_t peer) : Player(number) {
    kind = type;
    local = type == kLocal;
    networkId = peer;
  }
  void Update(int32_t, int32_t) override {}
  void UpdateAfterStep() override {}
  bool IsDisconnected() const override { return gone; }
  bool gone = false;
};

// The network race's answers about a remote player, except that its
// replicated player has not reached this machine yet while `hidden`, as in
// a loaded machine's first race frames.
class LateReplication : public RemotePlayerLink {
 public:
  const NetworkRace* race = nullptr;
  bool hidden = true;
  PeerState Lookup(int32_t id) const override { return hidden || !race ? PeerState::kMissing : race->Lookup(id); }
  int32_t StartGridSlots() const override { return 0; }
  bool StartGridSlot(int32_t, Vector3&, Matrix4&) const override { return false; }
  PhysicsWorld* World() const override { return nullptr; }
};

// The race with the shared clock in the test's hands.
class TestRace : public NetworkRace {
 public:
  using NetworkRace::NetworkRace;
  uint32_t now = 0;
  bool useNow = false;
  bool stable = true;

 protected:
  uint32_t SharedTime() const override { return useNow ? now : NetworkRace::SharedTime(); }
  // Clock stability is the clock's own business (and takes seconds of
  // echoes): here the test says.
  bool SharedClockStable() const override { return stable; }
};

struct Machine {
  Machine() {
    test::SetUpLoopbackMachine(context, line, test::FreeUdpPort(), kDigest);
    session = std::make_unique<net::LanSession>(context, &messages);
    messages.AddListener(&Machine::Hear, EVENTTYPE_RACE | EVENTTYPE_MENU | EVENTTYPE_NETWORK, this);
  }
  ~Machine() {
    race.reset();
    players.clear();
    remotes.clear();
    session.reset();
    messages.Shutdown();
  }
  static void Hear(const Message& message, void* user) {
    static_cast<Machine*>(user)->heard.emplace_back(message.id, message.argument);
  }
  void Tick(bool withRace = true) {
    ReplicationScope::Use use(context.replication);
    session->Group().Update(20);
    session->Update(20);
    if (race && withRace) race->Update(20);
    messages.Process(20);
  }
  int32_t OwnPeer() { return session->Group().OwnId(); }
  // The race over these players (each: local or remote, its machine's
  // peer), with the records every machine shares.
  void MakeRace(int32_t mode, int32_t rules, const std::vector<std::pair<int32_t, int32_t>>& field) {
    ReplicationScope::Use use(context.replication);
    for (size_t i = 0; i < field.size(); ++i) {
      PlayerInfo& info = data.playerInfo[i];
      info.Type = field[i].first;
      info.PeerId = info.NetworkId = field[i].second;
      info.Primary = 1;
    }
    race = std::make_unique<TestRace>(*session, mode, rules, &data, &messages, nullptr);
    for (size_t i = 0; i < field.size(); ++i) {
      const int32_t number = int32_t(i) + 1;
      if (field[i].first == Player::kRemote && makeRemote) {
        remotes.push_back(makeRemote(number));
        remotes.back()->networkId = field[i].second;
        race->AddParticipant(*remotes.back());
        continue;
      }
      players.push_back(std::make_unique<StandingPlayer>(number, field[i].first, field[i].second));
      race->AddParticipant(*players.back());
      if (field[i].first == Player::kLocal) race->AddViewParticipant(*players.back());
    }
  }
  int Count(int32_t id) const {
    int n = 0;
    for (const Heard& h : heard) n += h.first == id;
    return n;
  }
  std::vector<Heard> Of(std::initializer_list<int32_t> ids) const {
    std::vector<Heard> out;
    for (const Heard& h : heard)
      for (int32_t id : ids)
        if (h.first == id) out.push_back(h);
    return out;
  }

  CommandLine line;
  NetContext context;
  MessageQueue messages;
  std::unique_ptr<net::LanSession> session;
  RaceData data{};
  std::vector<std::unique_ptr<StandingPlayer>> players;
  // Made for the remote entries of the next race when set (by player
  // number), kept in `remotes`; standing players otherwise.
  std::function<std::unique_ptr<Player>(int32_t)> makeRemote;
  std::vector<std::unique_ptr<Player>> remotes;
  std::unique_ptr<TestRace> race;
  std::vector<Heard> heard;
};

class NetworkRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadDbSource("GameFlow = { PreRace = { Countdown = int(3) } }");
    host = std::make_unique<Machine>();
    ASSERT_TRUE(host->session->Host());
  }
  void TearDown() override {
    joiner.reset();
    host.reset();
    ReplicationScope::MakeCurrent(nullptr);
    FreePropertyDb();
    Player::race = PlayerRaceContext{};
  }
  template <class Done>
  bool Tick(Done done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      host->Tick();
      if (joiner) joiner->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  // A second machine joined to the host, ready, and both in the race the
  // host started.
  void JoinAndStart() {
    ASSERT_TRUE(host->session->AddRace());
    ReplicationScope::Use hosting(host->context.replication);
    host->session->Replicated()->MaxPublicSlots.Set(4);
    joiner = std::make_unique<Machine>();
    ASSERT_TRUE(test::JoinReady(*joiner->session, joiner->context, host->context,
                                [this](auto done, int ms) { return Tick(done, ms); }));
    ASSERT_TRUE(host->session->StartRace());
    ASSERT_TRUE(Tick([&] { return (joiner->session->Flags() & Session::kFlagRaceRunning) != 0; }, 5000));
  }

  // The host's status as the joiner sees it once the sessions (not the
  // races) have passed it on.
  bool JoinerSeesHost(uint32_t status) {
    const int32_t h = host->OwnPeer();
    {
      ReplicationScope::Use hosting(host->context.replication);
      host->session->PrimaryPlayer()->Status.Set(status);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      host->Tick(false);
      joiner->Tick(false);
      ReplicationScope::Use use(joiner->context.replication);
      if (const ReplicatedPlayer* seen = joiner->session->FindPlayerByPeerId(h); seen && seen->Status.Get() == status)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The joiner's race, started and ready, waiting for its host's begin.
  NetworkRace& ReadyClient() {
    joiner->MakeRace(GM_ONLINE_MULTIPLAYER, GR_RACE, {{Player::kRemote, host->OwnPeer()}, {Player::kLocal, joiner->OwnPeer()}});
    NetworkRace& race = *joiner->race;
    ReplicationScope::Use use(joiner->context.replication);
    race.Start(0);
    for (int i = 0; i < 20; ++i) race.Update(1);
    joiner->heard.clear();
    return race;
  }
  // Frames of at most 5 s of game time on the joiner's race; what they
  // told its player.
  std::vector<Heard> JoinerWaits(int32_t ms) {
    ReplicationScope::Use use(joiner->context.replication);
    for (; ms > 0; ms -= 5000) joiner->race->Update(std::min(ms, 5000));
    joiner->messages.Process(20);
    return joiner->Of({3016});
  }

  std::unique_ptr<Machine> host, joiner;
};

TEST(NetworkRaceRecord, RaceBeginCarriesTheSharedTimeLittleEndian) {
  unsigned char record[NetworkRace::kRaceBeginSize];
  NetworkRace::BuildRaceBegin(0x01020304u, record);
  const unsigned char expected[] = {57, 4, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::vector<unsigned char>(record, record + sizeof record),
            std::vector<unsigned char>(expected, expected + sizeof expected));
}

// Record 57 sent at shared time t and arriving at t + 137 in a stunt race:
// the clock starts 130 ms into the 4-second countdown; only the host's
// machine (or the in-race host's) is believed.
TEST_F(NetworkRaceTest, RaceBegin137MsLateInAStuntStartsTheClockAtMinus3870) {
  host->MakeRace(GM_ONLINE_MULTIPLAYER, GR_STUNT, {{Player::kLocal, host->OwnPeer()}});
  unsigned char record[NetworkRace::kRaceBeginSize];
  NetworkRace::BuildRaceBegin(0xFFFFFFF0u, record);  // the shared time wraps on the way
  host->race->useNow = true;
  host->race->now = 0xFFFFFFF0u + 137u;

  host->race->OnPeerMessage(record, host->OwnPeer() + 7);
  host->messages.Process(20);
  EXPECT_EQ(host->race->raceTime, RaceSession::kCountdownMs);
  EXPECT_TRUE(host->Of({msg::kCountdownStart, msg::kCountdownGo}).empty());

  host->race->OnPeerMessage(record, host->session->Group().HostId());
  EXPECT_EQ(host->race->raceTime, -3870);
  host->messages.Process(20);
  EXPECT_EQ(host->Of({msg::kCountdownStart, msg::kCountdownGo}),
            (std::vector<Heard>{{msg::kCountdownStart, 3870}, {msg::kCountdownGo, 0}}));
  // The countdown message sets the same clock again and begins the race.
  EXPECT_EQ(host->race->raceTime, -3870);
  EXPECT_TRUE(host->race->ready);
}

// Once the countdown runs on the shared clock, the race clock takes its
// frames from that clock in whole 10 ms steps, whatever the frame's own
// time says: a stalled frame catches up in whole (a second of sub-steps at
// a time), a machine ahead holds, so every machine has one race time at
// one shared time. A loaded machine whose every frame took 1.5 s fell half
// a second further behind with each, until the others cut it off.
TEST_F(NetworkRaceTest, TheRaceClockKeepsToTheSharedClockOnceTheCountdownRuns) {
  host->MakeRace(GM_SINGLE_RACE, GR_RACE, {{Player::kLocal, host->OwnPeer()}});
  TestRace& race = *host->race;
  race.useNow = true;
  race.now = 1000;
  race.startDelay = 0;  // the clock runs from the first frame
  race.OnRaceBegin(1000, 1000);  // zero at shared time 4000
  host->messages.Process(20);
  ASSERT_TRUE(race.ready);
  ASSERT_EQ(race.raceTime, -3000);
  struct Step {
    uint32_t now;
    int32_t frameMs;
    int32_t raceTime;
  };
  const Step steps[] = {
      {1137, 20, -2870},  // a stalled frame: 137 ms passed, whole steps run
      {1150, 20, -2850},  // the 7 ms left over come with the next
      {1150, 20, -2850},  // no shared time passed: the clock holds
      {4150, 20, 150},    // three seconds stalled: all caught up at once
      {4150, 20, 150},
      {5650, 20, 1650},   // frames of 1.5 s each keep the shared time
      {7150, 20, 3150},
  };
  ReplicationScope::Use use(host->context.replication);
  for (const Step& step : steps) {
    race.now = step.now;
    race.Update(step.frameMs);
    EXPECT_EQ(race.raceTime, step.raceTime) << "shared time " << step.now;
  }
  // Past the finish the clock keeps to the shared one too: the race events
  // still go out in its turns, which every machine must complete together.
  race.finished = true;
  const Step afterTheFinish[] = {{8650, 20, 4650}, {8650, 250, 4650}, {8660, 250, 4660}};
  for (const Step& step : afterTheFinish) {
    race.now = step.now;
    race.Update(step.frameMs);
    EXPECT_EQ(race.raceTime, step.raceTime) << "after the finish, shared time " << step.now;
  }
  // The sub-steps of a second post at most what one frame did before; a
  // frame goes on to a further second only while the program's queue has
  // room for as many again, and leaves the rest to the next frame.
  MessageQueue* queue = MessageQueue::Acquire();
  for (int i = 0; i <= MessageQueue::kMaxPending - NetworkRace::kCatchUpQueueRoom; ++i) queue->PostId(msg::kNitroUsed);
  race.now = 11660;
  race.Update(20);
  EXPECT_EQ(race.raceTime, 5660) << "a full queue: one second caught up";
  queue->Process(20);
  race.Update(20);
  EXPECT_EQ(race.raceTime, 7660) << "the queue emptied: the rest";
  MessageQueue::Release();
}

// A client whose host is unreachable tells its player after three seconds
// of its own frames' game time, not of the race time they caught up: on a
// loaded machine every frame caught up seconds of race and ran one network
// tick, and the player was told the host had left four frames on, before a
// migration could name a new host.
TEST_F(NetworkRaceTest, AClientCountsItsOwnFramesWhileItsHostIsUnreachable) {
  JoinAndStart();
  const int32_t h = host->OwnPeer(), j = joiner->OwnPeer();
  joiner->MakeRace(GM_SINGLE_RACE, GR_RACE, {{Player::kRemote, h}, {Player::kLocal, j}});
  TestRace& race = *joiner->race;
  ReplicationScope::Use use(joiner->context.replication);
  race.Start(0);
  race.startDelay = 0;
  race.useNow = true;
  race.now = 1000;
  race.OnRaceBegin(1000, 1000);
  joiner->messages.Process(20);
  ASSERT_TRUE(race.ready);
  joiner->session->Group().DropPeer(h);
  ASSERT_FALSE(joiner->session->Group().IsHostConnected());
  joiner->heard.clear();
  // Frames of 20 ms of game time, two seconds of shared time apart.
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      race.now += 2000;
      race.Update(20);
    }
    joiner->messages.Process(20);
  };
  frames(150);
  EXPECT_EQ(race.raceTime, int32_t(race.now) - 4000) << "the race clock kept the shared time";
  EXPECT_EQ(joiner->Count(3016), 0) << "3,000 ms of own frames: not yet more";
  frames(1);
  EXPECT_EQ(joiner->Of({3016}), (std::vector<Heard>{{3016, 2947}}));
}

// The rules end the race at one turn on every machine: from then on this
// machine's race events are over, and its stream stops, so that no
// machine waits for its turns past the finish (and it does not wait for a
// slower machine's to trim its own, until it cut itself off).
TEST_F(NetworkRaceTest, TheRulesEndOfTheRaceStopsThisMachinesStreamOfRaceEvents) {
  host->MakeRace(GM_SINGLE_RACE, GR_RACE, {{Player::kLocal, host->OwnPeer()}});
  net::PeerMessageDispatcher& dispatcher = host->session->Group().Dispatcher();
  ASSERT_TRUE(dispatcher.AddPeer(host->OwnPeer()));
  dispatcher.Start();
  ReplicationScope::Use use(host->context.replication);
  host->messages.PostId(msg::kCountdownStart, 3000);
  host->messages.Process(20);
  ASSERT_FALSE(dispatcher.OwnStream()->stopped);
  host->messages.PostId(msg::kRaceOver);
  host->messages.Process(20);
  ASSERT_NE(dispatcher.OwnStream(), nullptr);
  EXPECT_TRUE(dispatcher.OwnStream()->stopped);
}

// Watching a remote performer: the clock holds while the performer's
// newest car time leads it by less than 400 ms after this frame, and once
// held only lets go at a lead of 1,000 ms.
TEST_F(NetworkRaceTest, StuntHoldStartsBelow400AndReleasesAt1000) {
  host->MakeRace(GM_ONLINE_MULTIPLAYER, GR_STUNT, {{Player::kRemote, host->OwnPeer() + 1}});
  NetworkRace& race = *host->race;
  struct Step {
    int32_t lead;
    bool held;
  };
  const Step steps[] = {{461, false}, {450, true}, {1000, true}, {1059, true}, {1060, false}, {450, true}};
  for (const Step& step : steps) {
    const int32_t frames = race.FrameCounter();
    race.newestRecordedCarTime[0] = race.raceTime + step.lead;
    {
      ReplicationScope::Use use(host->context.replication);
      race.Update(60);
    }
    EXPECT_EQ(race.hold, step.held) << "lead " << step.lead;
    EXPECT_EQ(race.buffering, step.held) << "the watcher's HUD waits with the clock";
    // A held frame skips the race session's own update.
    EXPECT_EQ(race.FrameCounter(), frames + (step.held ? 0 : 1)) << "lead " << step.lead;
  }
}

// The host allows the start and posts 3009 once everyone is ready; the
// client never does. The host's countdown sends record 57, from which the
// client starts its own countdown.
TEST_F(NetworkRaceTest, OnlyTheHostPosts3009AndItsCountdownStartsTheClient) {
  JoinAndStart();
  // The shared clocks agree first, or the client's countdown says how far
  // apart they are rather than how long record 57 took.
  ASSERT_TRUE(Tick([&] { return joiner->context.clock->Stable(); }, 10000));
  const int32_t h = host->OwnPeer(), j = joiner->OwnPeer();
  host->MakeRace(GM_SINGLE_RACE, GR_RACE, {{Player::kLocal, h}, {Player::kRemote, j}});
  joiner->MakeRace(GM_SINGLE_RACE, GR_RACE, {{Player::kRemote, h}, {Player::kLocal, j}});
  host->messages.PostId(msg::kRaceStart);
  joiner->messages.PostId(msg::kRaceStart);
  ASSERT_TRUE(Tick([&] { return host->Count(msg::kRaceRestarted) > 0; }, 8000));
  Tick([] { return false; }, 300);
  EXPECT_EQ(host->Count(msg::kRaceRestarted), 1);
  EXPECT_EQ(joiner->Count(msg::kRaceRestarted), 0);
  EXPECT_TRUE(host->race->CanStart());
  EXPECT_FALSE(joiner->race->CanStart());
  EXPECT_EQ(joiner->Count(msg::kResumeRequest), 1);  // 3008: waiting for the host
  EXPECT_TRUE(host->race->locallyReady && joiner->race->locallyReady);

  host->messages.PostId(msg::kCountdownStart, 3000);
  ASSERT_TRUE(Tick([&] { return joiner->Count(msg::kCountdownGo) > 0; }, 5000));
  const std::vector<Heard> countdown = joiner->Of({msg::kCountdownStart});
  ASSERT_EQ(countdown.size(), 1u);
  // Whatever the way took, in whole 10 ms, and the clock agrees with it.
  EXPECT_EQ(countdown[0].second % 10, 0);
  EXPECT_GT(countdown[0].second, 2500);
  EXPECT_LE(countdown[0].second, 3100);
  EXPECT_TRUE(joiner->race->ready);
  EXPECT_EQ(joiner->Count(msg::kRaceRestarted), 0);
  ReplicationScope::Use use(joiner->context.replication);
  EXPECT_EQ(joiner->session->PrimaryPlayer()->Status.Get(), uint32_t(ReplicatedPlayer::STATUS_INGAME_RACING));
}

// The host's race, whose joiner is driven by a remote participant over
// `link`, and the joiner's; both started.
void StartRacesWithARemoteOnTheHost(Machine& host, Machine& joiner, LateReplication& link) {
  Player::race.rulesKind = GR_RACE;
  const int32_t h = host.OwnPeer(), j = joiner.OwnPeer();
  host.makeRemote = [&link](int32_t number) { return std::make_unique<RemotePlayerController>(number, link); };
  host.MakeRace(GM_ONLINE_MULTIPLAYER, GR_RACE, {{Player::kLocal, h}, {Player::kRemote, j}});
  link.race = host.race.get();
  joiner.MakeRace(GM_ONLINE_MULTIPLAYER, GR_RACE, {{Player::kRemote, h}, {Player::kLocal, j}});
  host.messages.PostId(msg::kRaceStart);
  joiner.messages.PostId(msg::kRaceStart);
}

// On a loaded machine the joiner's replicated player may reach the host's
// race only after its first frames: it is still joining, not gone. The
// host keeps counting it (the rules tell a host with nobody left that the
// others left, whose only answer ends its session), waits for it, and the
// race begins with both once it is there and ready.
TEST_F(NetworkRaceTest, AJoinerNotYetReplicatedIsWaitedForAndTheRaceBeginsWithBoth) {
  JoinAndStart();
  ASSERT_TRUE(Tick([&] { return joiner->context.clock->Stable(); }, 10000));
  LateReplication link;
  StartRacesWithARemoteOnTheHost(*host, *joiner, link);
  // Two seconds of the host's race, ready itself, before the joiner's
  // player shows; the joiner's race is not running yet either.
  int32_t fewest = 2;
  for (int i = 0; i < 100; ++i) {
    host->Tick();
    joiner->Tick(false);
    fewest = std::min(fewest, host->race->CountConnected());
  }
  EXPECT_EQ(fewest, 2);
  EXPECT_TRUE(host->race->locallyReady);
  EXPECT_EQ(host->Count(msg::kRaceRestarted), 0) << "began without the joiner";
  link.hidden = false;
  ASSERT_TRUE(Tick([&] { return host->Count(msg::kRaceRestarted) > 0; }, 8000));
  EXPECT_EQ(host->race->CountConnected(), 2);
  EXPECT_TRUE(host->remotes[0]->IsSynchronised());
}

// A joiner that was in the host's race and whose machine leaves before the
// start is gone: the host counts it out and begins without it.
TEST_F(NetworkRaceTest, AJoinerThatLeavesBeforeTheStartIsGoneAndTheHostBeginsAlone) {
  JoinAndStart();
  LateReplication link;
  link.hidden = false;
  StartRacesWithARemoteOnTheHost(*host, *joiner, link);
  for (int i = 0; i < 20; ++i) {
    host->Tick();
    joiner->Tick(false);
  }
  ASSERT_FALSE(host->remotes[0]->IsDisconnected());
  EXPECT_EQ(host->Count(msg::kRaceRestarted), 0);
  {
    ReplicationScope::Use use(joiner->context.replication);
    joiner->session->Group().DropAllConnections();
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end && host->Count(msg::kRaceRestarted) == 0) {
    host->Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(host->remotes[0]->IsDisconnected());
  EXPECT_EQ(host->race->CountConnected(), 1);
  EXPECT_EQ(host->Count(msg::kRaceRestarted), 1);
}

// A client whose shared clock never settles is not waited for beyond
// 20 s: a stunt goes on with it ready, another race marks its player
// disconnected and tells the player once, on the in-game flow's error page
// (3016) with phrase 2946, whose answer leaves the race.
TEST_F(NetworkRaceTest, SynchronisationGivesUpAfter20Seconds) {
  for (const int32_t rules : {GR_STUNT, GR_RACE}) {
    host->race.reset();
    host->players.clear();
    host->MakeRace(GM_SINGLE_RACE, rules, {{Player::kLocal, host->OwnPeer()}});
    NetworkRace& race = *host->race;
    host->race->stable = false;
    ReplicationScope::Use use(host->context.replication);
    race.Start(0);
    race.isHost = false;  // a client, as far as the race can tell
    ReplicatedPlayer& mine = *host->session->PrimaryPlayer();
    mine.Disconnected.Set(false);
    mine.Status.Set(ReplicatedPlayer::STATUS_IN_LOBBY);
    for (int i = 0; i < 4; ++i) race.Update(5000);
    EXPECT_EQ(race.syncFrames, 0);
    EXPECT_FALSE(race.locallyReady);
    race.Update(5000);  // 20,000 ms waited: not yet more
    EXPECT_FALSE(race.locallyReady || mine.Disconnected.Get());
    race.Update(1);
    EXPECT_EQ(race.locallyReady, rules == GR_STUNT);
    EXPECT_EQ(mine.Disconnected.Get(), rules != GR_STUNT);
    EXPECT_EQ(mine.Status.Get(), uint32_t(rules == GR_STUNT ? ReplicatedPlayer::STATUS_INGAME_READY : 0u));
    for (int i = 0; i < 3; ++i) race.Update(5000);
    host->heard.clear();
    host->messages.Process(20);
    EXPECT_EQ(host->Of({3016}), (rules == GR_STUNT ? std::vector<Heard>{} : std::vector<Heard>{{3016, 2946}}));
  }
}

// A ready client whose race never begins (the begin record lost with its
// host or in a stuck channel) is not left waiting either: after 40 s it is
// out of the race and told, as above. The host itself never gives up so.
TEST_F(NetworkRaceTest, AReadyClientWithoutABeginGivesUpAfter40Seconds) {
  JoinAndStart();
  const int32_t h = host->OwnPeer(), j = joiner->OwnPeer();
  for (Machine* m : {host.get(), joiner.get()}) {
    const bool hosting = m == host.get();
    SCOPED_TRACE(hosting ? "host" : "client");
    m->MakeRace(GM_ONLINE_MULTIPLAYER, GR_RACE, {{hosting ? Player::kLocal : Player::kRemote, h},
                                                  {hosting ? Player::kRemote : Player::kLocal, j}});
    NetworkRace& race = *m->race;
    // The host is ready as the client sees it: nobody holds the begin.
    if (!hosting) {
      ASSERT_TRUE(JoinerSeesHost(ReplicatedPlayer::STATUS_INGAME_READY));
    }
    ReplicationScope::Use use(m->context.replication);
    race.Start(0);
    for (int i = 0; i < 20; ++i) race.Update(1);
    ASSERT_TRUE(race.locallyReady);
    // A few ms of waiting passed with the last sync frames.
    for (int i = 0; i < 7; ++i) race.Update(5000);
    race.Update(4950);
    m->heard.clear();
    m->messages.Process(20);
    EXPECT_EQ(m->Count(3016), 0) << "40 s: not yet more";
    race.Update(100);
    m->messages.Process(20);
    EXPECT_EQ(m->Of({3016}), (hosting ? std::vector<Heard>{} : std::vector<Heard>{{3016, 2946}}));
    EXPECT_EQ(m->session->PrimaryPlayer()->Disconnected.Get(), !hosting);
  }
  // A begin that comes in time ends the client's wait.
  NetworkRace& race = *joiner->race;
  ReplicationScope::Use use(joiner->context.replication);
  race.Start(0);
  for (int i = 0; i < 20; ++i) race.Update(1);
  race.OnRaceBegin(1000, 1000);
  joiner->heard.clear();
  for (int i = 0; i < 10; ++i) race.Update(5000);
  joiner->messages.Process(20);
  EXPECT_EQ(joiner->Count(3016), 0);
}

// A client ready long before its host has loaded (a loaded machine takes a
// minute or more) waits for it, as the host waits for everyone: its 40 s
// count from when every participant it sees is ready. It gave up a race
// about to begin, and the others raced without it.
TEST_F(NetworkRaceTest, AReadyClientWaitsForItsLoadingHostThenGivesUpAfter40Seconds) {
  JoinAndStart();
  ReadyClient();
  ASSERT_TRUE(joiner->race->locallyReady);
  EXPECT_EQ(JoinerWaits(100000), std::vector<Heard>{}) << "gave up while the host loaded";
  ASSERT_TRUE(JoinerSeesHost(ReplicatedPlayer::STATUS_INGAME_READY));
  EXPECT_EQ(JoinerWaits(39900), std::vector<Heard>{}) << "40 s after the host was ready: not yet more";
  EXPECT_EQ(JoinerWaits(200), (std::vector<Heard>{{3016, 2946}}));
}

// What the client sees may be stale (a stuck channel never brings the
// host's ready): the wait for a participant still getting ready ends after
// 300 s of the client's own frames.
TEST_F(NetworkRaceTest, AReadyClientWaitsForAHostNeverSeenReadyAtMost300Seconds) {
  JoinAndStart();
  ReadyClient();
  ASSERT_TRUE(joiner->race->locallyReady);
  EXPECT_EQ(JoinerWaits(299900), std::vector<Heard>{});
  EXPECT_EQ(JoinerWaits(200), (std::vector<Heard>{{3016, 2946}}));
}

std::atomic<uint32_t> fakeMs{0};
uint64_t ReadFakeMs() { return fakeMs.load(); }

// The online waits of 10 s before the countdown and after a stunt turn:
// with a single participant left they end without a message.
TEST_F(NetworkRaceTest, OnlineWaitsEndSilentlyWithOneParticipantLeft) {
  const TimerClock clock{0, &ReadFakeMs};
  SetTimerClock(&clock);
  struct Case {
    bool turn;
    bool otherGone;
    std::vector<Heard> expected;
  };
  const Case cases[] = {
      {false, false, {{msg::kCountdownStart, 3000}, {msg::kCountdownGo, 0}}},
      {false, true, {}},
      {true, false, {{msg::kNextPlayerLeft, 0}}},
      {true, true, {}},
  };
  for (const Case& c : cases) {
    host->race.reset();
    host->players.clear();
    host->heard.clear();
    host->MakeRace(GM_ONLINE_MULTIPLAYER, GR_RACE, {{Player::kLocal, host->OwnPeer()}, {Player::kRemote, 99}});
    NetworkRace& race = *host->race;
    (c.turn ? race.turnTimerRuns : race.startTimerRuns) = true;
    race.waitTimer.Reset();
    host->players[1]->gone = c.otherGone;
    ReplicationScope::Use use(host->context.replication);
    fakeMs += 10000;
    race.Update(20);
    EXPECT_TRUE(race.turnTimerRuns || race.startTimerRuns) << "not before 10 s";
    fakeMs += 1;
    race.Update(20);
    host->messages.Process(20);
    EXPECT_FALSE(race.turnTimerRuns || race.startTimerRuns);
    EXPECT_EQ(host->Of({msg::kCountdownStart, msg::kCountdownGo, msg::kNextPlayerLeft}), c.expected)
        << "turn " << c.turn << ", other gone " << c.otherGone;
  }
  SetTimerClock(nullptr);
}

// Nitro spent beyond what the car started with and gained, by more than
// 1 %, takes this machine out of the session.
TEST_F(NetworkRaceTest, NitroUseBeyondGainAndStartByMoreThanOnePercentCloses) {
  struct Case {
    int32_t mode;
    float used;
    bool closes;
  };
  const Case cases[] = {{GM_ONLINE_MULTIPLAYER, 1.51f, false},
                        {GM_ONLINE_MULTIPLAYER, 1.52f, true},
                        {GM_SINGLE_RACE, 5.0f, false}};
  for (const Case& c : cases) {
    host->race.reset();
    host->players.clear();
    host->MakeRace(c.mode, GR_RACE, {{Player::kLocal, host->OwnPeer()}});
    host->race->Start(0);
    host->race->nitroAtStart = 1.0f;
    auto post = [&](int32_t id, float amount) {
      Message m;
      m.id = id;
      m.SetCategory();
      m.data = MessageData::Float(amount);
      host->messages.Post(m);
    };
    post(5015, 0.5f);
    post(msg::kNitroUsed, c.used);
    host->messages.Process(20);
    EXPECT_EQ(host->race->nitroCheckFailed, c.closes) << "used " << c.used;
  }
}

}  // namespace
}  // namespace vv
