// Session players without a session: the pool, the defaults and the
// objects a player makes, its events, the kick time-out, the ready
// handshake with the host's PlayerReady entries, and the script methods.
// A fake session stands in for the session's side.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FatalTrap.h"
#include "NetTestUtil.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicatedClassFactory.h"
#include "game/replication/ReplicationScript.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/NetworkParts.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/peer/SessionPlayer.h"
#include "net/peer/SessionPlayerSite.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/ReplicatedUserData.h"
#include "net/replication/ReplicatedVoiceInfo.h"
#include "net/replication/ReplicationLoopback.h"
#include "net/replication/ReplicationRegistry.h"
#include "net/transport/NetTransport.h"
#include "script/ClassBind.h"
#include "script/ScriptHost.h"

namespace vv::test {
namespace {

struct Event {
  int32_t id;
  int32_t argument;
  std::u16string name;
  const void* data;
};

struct FakeSession : NetSessionPart, SessionPlayerSite {
  FakeSession() { queue.AddListener(Collect, 0xFFFFFFFFu, this); }
  void Update(int32_t) override {}
  void Reset() override {}
  bool Idle() const override { return true; }
  bool IsHost() const override { return host; }
  bool IsGameSpy() const override { return gameSpy; }
  ReplicatedSession* Replicated() override { return session; }
  MessageQueue* Messages() override { return &queue; }
  bool IsUserKicked(const uint8_t*) override { return kicked; }
  void AddOnlinePlayer(SessionPlayer&) override { ++online; }
  VoicePlayer* AttachVoicePlayer(SessionPlayer&) override {
    ++attached;
    return voice;
  }
  void DetachVoicePlayer(SessionPlayer&, VoicePlayer*) override { ++detached; }
  void PushVoicePlayer(lua_State* L, VoicePlayer*) override { lua_pushstring(L, "voice player"); }

  static void Collect(const Message& m, void* user) {
    auto* self = static_cast<FakeSession*>(user);
    const bool named = m.id == EVENT_NETWORK_PLAYER_JOINED || m.id == EVENT_NETWORK_PLAYER_DISCONNECTED;
    const char16_t* text = named ? m.data.AsWideText() : nullptr;
    self->events.push_back({m.id, m.argument, text ? text : u"", m.data.AsPointer()});
  }
  // The events posted so far, delivered.
  std::vector<Event> Events() {
    queue.Process(0);
    return events;
  }

  bool host = false, gameSpy = false, kicked = false;
  ReplicatedSession* session = nullptr;
  VoicePlayer* voice = reinterpret_cast<VoicePlayer*>(this);
  int attached = 0, detached = 0, online = 0;
  MessageQueue queue;
  std::vector<Event> events;
};

class SessionPlayerTest : public ::testing::Test {
 protected:
  SessionPlayerTest() { context.session = &fake; }
  ~SessionPlayerTest() override { context.session = nullptr; }

  ReplicatedUserId::Value Id(uint8_t n) { return {n, 0, 0, 0, 0, 0, 0, 0}; }
  // A player of the session's Players with that user id.
  SessionPlayer* Join(uint8_t user, bool local) {
    SessionPlayer* p = SessionPlayer::Create(context);
    p->UId.Set(Id(user));
    if (local) p->flags |= SessionPlayer::kLocal;
    session->Players.PushBack(p);
    return p;
  }
  void MakeSession() {
    ReplicationScope::Use use(context.replication);
    session = new ReplicatedSession;
    hold = ReplicatedHandle(session);
    session->PlayerReady.Resize(8);
    fake.session = session;
  }

  NetContext context;
  FakeSession fake;
  ReplicatedSession* session = nullptr;
  ReplicatedHandle hold;
};

TEST_F(SessionPlayerTest, PlayersComeFromAPoolOfEightAndANinthAtOnceIsFatal) {
  std::vector<SessionPlayer*> players;
  for (int i = 0; i < 8; ++i) players.push_back(SessionPlayer::Create(context));
  EXPECT_FATAL(SessionPlayer::Create(context), "Out of poolmememory!");
  ReplicatedObject* any = players.back();
  delete any;  // through the base: back to the pool
  players.pop_back();
  players.push_back(SessionPlayer::Create(context));
  for (SessionPlayer* p : players) delete p;

  // Creation records of players make session players of this context.
  ReplicationScope::Use use(context.replication);
  ReplicatedObject* made = ReplicatedClassFactory::Create(ReplicatedPlayer::kType);
  EXPECT_NE(dynamic_cast<SessionPlayer*>(made), nullptr);
  delete made;
}

// Two machines of session registries joined in memory, each with its own
// context.
struct TwoMachines {
  struct Side {
    Side(ReplicationLoopback& loopback, uint32_t peer)
        : link(loopback, peer, context.replication),
          registry((ReplicationScope::MakeCurrent(&context.replication), 0), link) {
      ReplicationScope::MakeCurrent(nullptr);
      registry.SetWriterPolicy(&policy);
      link.Listen(registry);
    }
    struct HostOnly : ReplicationWriterPolicy {
      bool IsHost(int32_t, uint32_t peer) const override { return peer == 1; }
    } policy;
    NetContext context;
    ReplicationLoopback::Machine link;
    ReplicationRegistry registry;
  };
  ReplicationLoopback loopback;
  Side host{loopback, 1};
  Side guest{loopback, 2};
};

TEST_F(SessionPlayerTest, ResetGivesTheDefaultsAndOnlyTheCreatingMachineMakesVoiceInfoAndUserData) {
  TwoMachines m;
  SessionPlayer* player = SessionPlayer::Create(m.host.context);
  ReplicatedHandle held(player);
  ASSERT_TRUE(m.host.registry.Add(*player, GameReplication::kNextFreeId, false));
  player->Reset(&m.host.registry);
  EXPECT_EQ(player->CharacterType.Get(), 1u);
  EXPECT_EQ(player->RaceLevel.Get(), 1u);
  EXPECT_EQ(player->StuntLevel.Get(), 1u);
  EXPECT_EQ(player->PlayerColor.Get(), 64);
  EXPECT_EQ(player->controller, -1);
  EXPECT_TRUE(player->flags & SessionPlayer::kAutoTransmission);
  auto* voice = dynamic_cast<ReplicatedVoiceInfo*>(player->VoiceInfo.Get());
  auto* data = dynamic_cast<ReplicatedUserData*>(player->UserData.Get());
  ASSERT_NE(voice, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(m.host.registry.FindById(voice->id), voice);
  EXPECT_EQ(m.host.registry.FindById(data->id), data);
  EXPECT_EQ(m.host.registry.ObjectCount(), 3);

  m.host.registry.SendDeltas();
  m.loopback.Deliver();
  m.host.registry.SendAllTo(2);
  m.loopback.Deliver();
  // The copy names the host's objects and made none of its own: the ids
  // agree and nothing else was registered.
  ASSERT_EQ(m.guest.registry.ObjectCount(), 3);
  EXPECT_EQ(m.guest.registry.Refused(), 0u);
  auto* copy = dynamic_cast<SessionPlayer*>(m.guest.registry.FindById(player->id));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(&copy->Context(), &m.guest.context);
  EXPECT_EQ(copy->VoiceInfo.Handle().Id(), voice->id);
  EXPECT_EQ(copy->UserData.Handle().Id(), data->id);
  ReplicationScope::Use onGuest(m.guest.context.replication);
  EXPECT_NE(dynamic_cast<ReplicatedVoiceInfo*>(copy->VoiceInfo.Get()), nullptr);
  EXPECT_EQ(m.guest.registry.NextId(), m.host.registry.NextId());
}

TEST_F(SessionPlayerTest, ARemotePlayerBecomingValidJoinsOnceAndItsEventsKeepTheNameAfterItIsGone) {
  SessionPlayer* p = SessionPlayer::Create(context);
  p->PeerId.Set(3);
  p->Name.Set(u"Ada");
  p->ClearChanges();  // not valid yet: nothing
  EXPECT_TRUE(fake.Events().empty());
  p->Valid.Set(true);
  p->Status.Set(ReplicatedPlayer::STATUS_INGAME_READY);
  p->ClearChanges();
  p->Valid.Set(true);  // changed again: the voice player stays the one
  p->ClearChanges();
  EXPECT_EQ(fake.attached, 1);
  EXPECT_EQ(p->GetVoicePlayer(), fake.voice);
  EXPECT_TRUE(p->flags & SessionPlayer::kVoiceAttached);
  delete p;
  EXPECT_EQ(fake.detached, 1);
  const std::vector<Event> events = fake.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].id, EVENT_NETWORK_PLAYER_JOINED);
  EXPECT_EQ(events[0].name, u"Ada") << "read after the player was deleted";
  EXPECT_EQ(events[1].id, EVENT_NETWORK_PLAYER_READY);
  EXPECT_EQ(events[1].argument, 3);
  EXPECT_EQ(events[1].data, static_cast<const void*>(p));
  EXPECT_EQ(events[2].id, EVENT_NETWORK_PLAYER_JOINED);
  EXPECT_EQ(events[3].id, EVENT_NETWORK_PLAYER_DISCONNECTED);
  EXPECT_EQ(events[3].name, u"Ada");

  // Local players join through the session; a user the host's players list
  // kicked never joins; online, a new user id goes to the players list.
  SessionPlayer* local = SessionPlayer::Create(context);
  local->flags |= SessionPlayer::kLocal;
  local->Valid.Set(true);
  local->ClearChanges();
  fake.host = fake.kicked = true;
  SessionPlayer* banned = SessionPlayer::Create(context);
  banned->Valid.Set(true);
  banned->ClearChanges();
  fake.gameSpy = true;
  local->UId.Set(Id(5));
  local->ClearChanges();
  EXPECT_EQ(fake.online, 1);
  EXPECT_EQ(fake.attached, 1);
  delete local;
  delete banned;
  fake.events.clear();
  for (const Event& e : fake.Events()) EXPECT_NE(e.id, EVENT_NETWORK_PLAYER_JOINED) << "only Ada joined";
}

TEST_F(SessionPlayerTest, AClientsReadyRequestIsOneChangeThatStaysPendingUntilTheHostsEntryTurns) {
  MakeSession();
  ReplicationScope::Use use(context.replication);
  Join(1, false);
  SessionPlayer* me = Join(2, true);
  me->ClearChanges();
  me->SetReady(true);
  EXPECT_TRUE(me->changed);
  EXPECT_TRUE(me->LocalReady.Get());
  me->ClearChanges();
  me->SetReady(true);
  EXPECT_FALSE(me->changed) << "asked once";
  for (int tick = 0; tick < 3; ++tick) {
    me->Update(20);
    EXPECT_TRUE(me->IsReadyStatePending());
    EXPECT_FALSE(me->IsReady());
    EXPECT_FALSE(me->changed);
  }
  session->PlayerReady.Set(1, true);  // the host's entry of the second player
  me->Update(20);
  EXPECT_TRUE(me->IsReady());
  EXPECT_FALSE(me->IsReadyStatePending());

  // The host's entry turns back (its copy of the request was lost): the
  // request goes out again.
  session->PlayerReady.Set(1, false);
  me->Update(20);
  EXPECT_TRUE(me->IsReadyStatePending());
  EXPECT_TRUE(me->LocalReady.Changed());
  // Not ready while a request is pending waits for the answer first.
  me->SetReady(false);
  EXPECT_TRUE(me->LocalReady.Get());
  EXPECT_FALSE(session->PlayerReady.Get(1)) << "clients never write the entry";
}

TEST_F(SessionPlayerTest, TheHostsOwnReadyIsAtOnceAndNeverPending) {
  MakeSession();
  fake.host = true;
  ReplicationScope::Use use(context.replication);
  SessionPlayer* guest = Join(1, false);
  SessionPlayer* me = Join(2, true);
  session->ClearChanges();
  me->SetReady(true);
  EXPECT_TRUE(me->IsReady());
  EXPECT_FALSE(me->IsReadyStatePending());
  ASSERT_EQ(session->PlayerReady.LogSize(), 1) << "one set operation to replicate";
  EXPECT_EQ(session->PlayerReady.LogAt(0).index, 1);
  EXPECT_EQ(session->PlayerReady.LogAt(0).op, ArrayOp::kSet);
  me->Update(20);
  EXPECT_FALSE(me->IsReadyStatePending());
  me->SetReady(false);
  EXPECT_FALSE(me->IsReady());
  // A player of another user id is not this one's entry; a player outside
  // the session is never ready.
  EXPECT_FALSE(guest->IsReady());
  SessionPlayer* outside = SessionPlayer::Create(context);
  outside->UId.Set(Id(9));
  EXPECT_FALSE(outside->IsReady());
  delete outside;
}

// A peer group of this context on free loopback ports, with own id 1.
net::PeerGroup* StartGroup(NetContext& context, CommandLine& line) {
  context.commandLine = &line;
  context.adapters = [] { return platform::Adapters{}; };
  context.gamePort = FreeUdpPort();
  context.broadcastPort = FreeUdpPort();
  context.lanLoopbackOnly = true;
  net::PeerGroup* group = net::PeerGroup::Acquire(context);
  group->SetOwnId(1);
  return group;
}

// A joiner's own player arrives in the catch-up before the session's
// answer marks it local: it is no remote player joining.
TEST_F(SessionPlayerTest, ThePlayerOfThisMachinesOwnPeerIsNeverAnnouncedAsJoining) {
  CommandLine line;
  net::PeerGroup* group = StartGroup(context, line);
  SessionPlayer* own = SessionPlayer::Create(context);
  own->PeerId.Set(1);
  own->Valid.Set(true);
  own->ClearChanges();
  EXPECT_EQ(fake.attached, 0);
  EXPECT_FALSE(own->IsConnectionLost());
  delete own;
  for (const Event& e : fake.Events()) EXPECT_NE(e.id, EVENT_NETWORK_PLAYER_JOINED);
  group->Release();
}

TEST_F(SessionPlayerTest, AKickedPlayerIsCutOffMoreThanTwoSecondsAfterTheKick) {
  CommandLine line;
  net::PeerGroup* group = StartGroup(context, line);
  net::NetTransport& transport = group->Transport();
  SessionPlayer* remote = SessionPlayer::Create(context);
  {
    std::lock_guard<std::recursive_mutex> lock(transport.Lock());
    ASSERT_EQ(transport.AddConnection(2000, GetLocalAddressBlock(context), 2, nullptr, nullptr), 2);
  }
  remote->PeerId.Set(2);
  remote->Kicked.Set(true);
  remote->ClearChanges();
  remote->Update(1500);
  EXPECT_FALSE(remote->IsConnectionLost());
  remote->Update(500);
  EXPECT_FALSE(remote->IsConnectionLost()) << "2,000 ms exactly is not past the time-out";
  remote->Update(1);
  EXPECT_TRUE(remote->IsConnectionLost());

  // A kick restarts the clock; a local player is never lost, and a remote
  // one on another peer is lost once its connection is gone.
  remote->Kicked.Set(true);
  remote->ClearChanges();
  EXPECT_EQ(remote->KickTimer(), 0);
  SessionPlayer* local = SessionPlayer::Create(context);
  local->flags |= SessionPlayer::kLocal;
  EXPECT_FALSE(local->IsConnectionLost());
  SessionPlayer* gone = SessionPlayer::Create(context);
  gone->PeerId.Set(7);
  EXPECT_TRUE(gone->IsConnectionLost());
  delete gone;
  delete local;
  delete remote;
  group->Release();
}

TEST_F(SessionPlayerTest, ScriptMethodsCheckTheirSelfAndAct) {
  // A bare binding of the replicated class, taken back at the end so that
  // other cases see objects without a script face again.
  struct Host {
    Host() : host(ScriptHost::Acquire()) { host->Restart(); }
    ~Host() {
      ScriptHost::Release();
      ScriptClassDescriptor<ReplicatedObject>() = ClassBindDescriptor{};
    }
    ScriptHost* host;
  } bound;
  lua_State* L = bound.host->State();
  RegisterReplicationScriptClass(L);
  SessionPlayer* p = SessionPlayer::Create(context);
  ScriptRegistration* lists[3] = {};
  int count = 0;
  p->AddScriptMethodTables(lists, count);
  ASSERT_EQ(count, 1);
  lua_newtable(L);
  SetScriptFunctions(L, lists[0]);
  lua_setglobal(L, "P");
  PushReplicatedObject(L, p);
  lua_setglobal(L, "p");
  auto run = [&](const char* chunk) {
    const bool ok = luaL_dostring(L, chunk) == 0;
    if (!ok) lua_pop(L, 1);
    return ok;
  };

  const struct {
    const char* number;
    int32_t controller;
  } controllers[] = {{"1", 0}, {"0", -1}, {"4", 3}};
  for (const auto& c : controllers) {
    ASSERT_TRUE(run((std::string("P.SetController(p, ") + c.number + ")").c_str()));
    EXPECT_EQ(p->controller, c.controller) << c.number;
  }
  ASSERT_TRUE(run("v = P.GetVoiceManagerPlayer(p); local_ = P.IsLocal(p)"));
  lua_getglobal(L, "v");
  EXPECT_TRUE(lua_isnil(L, -1)) << "no voice player";
  lua_pop(L, 1);
  p->AttachVoicePlayer();
  ASSERT_TRUE(run("v = P.GetVoiceManagerPlayer(p)"));
  lua_getglobal(L, "v");
  EXPECT_STREQ(lua_tostring(L, -1), "voice player");
  lua_pop(L, 1);
  for (const char* off : {"nil", "0", "false"}) {
    ASSERT_TRUE(run((std::string("P.SetAutoTransmission(p, ") + off + ")").c_str()));
    EXPECT_FALSE(p->flags & SessionPlayer::kAutoTransmission) << off;
    ASSERT_TRUE(run("P.SetAutoTransmission(p, 2)"));
    EXPECT_TRUE(p->flags & SessionPlayer::kAutoTransmission);
  }
  ASSERT_TRUE(run("P.SetReady(p, 1); pending = P.IsReadyStatePending(p); ready = P.IsReady(p)"));
  lua_getglobal(L, "pending");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  ASSERT_TRUE(run("P.GenerateUserId(p)"));
  EXPECT_EQ(net::Session::UserIdOf(p->UId.Get().data()), net::Session::LanUserId(context));

  // A missing self, another value or another replicated object: errors.
  for (const char* bad : {"P.IsLocal()", "P.IsLocal(5)", "P.SetReady({}, true)"})
    EXPECT_FALSE(run(bad)) << bad;
  ReplicatedSession other;
  PushReplicatedObject(L, &other);
  lua_setglobal(L, "s");
  EXPECT_FALSE(run("P.IsLocal(s)"));
  delete p;
}

}  // namespace
}  // namespace vv::test
