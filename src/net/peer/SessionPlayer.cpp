/*
 * Keeps a session player in step with its replicated members. Changes that arrive go through
 * ChangeHook, which posts events, attaches the voice player and restarts the kick timer; Update
 * then does the timed work on each tick. Readiness takes a round trip: SetReady writes LocalReady
 * and marks a request pending, and Update clears the mark once the session's PlayerReady entry
 * agrees. The session and the peer group are looked up through the context at each use and may be
 * null. Connections are closed or queried under the transport's lock.
 */
#include "net/peer/SessionPlayer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/FatalError.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "core/ObjectPool.h"
#include "game/GameReplication.h"
#include "game/replication/ReplicatedClassFactory.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetContext.h"
#include "net/NetworkParts.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/peer/SessionPlayerSite.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/ReplicatedUserData.h"
#include "net/replication/ReplicatedVoiceInfo.h"
#include "net/transport/NetTransport.h"

namespace vv {

namespace {

// In front of each player in its pool item: the pool it goes back to.
constexpr size_t kPoolHeader = 16;

// Player events carry the name as text, and a posted message is read at
// the end of the frame, when the player (whose destructor posts one) may
// be gone: the text is a copy kept in a ring long enough for any frame.
constexpr size_t kKeptNames = 32;
// The terminator takes one of these units, so a longer name is cut to 63.
constexpr size_t kKeptNameUnits = 64;
char16_t keptNames[kKeptNames][kKeptNameUnits];
std::atomic<uint32_t> nextKeptName{0};

// The counter is atomic, so two calls at the same moment take different slots. A slot is written
// again 32 names later, which is how long a returned pointer keeps its text.
const char16_t* KeepName(const std::u16string& name) {
  char16_t* kept = keptNames[nextKeptName.fetch_add(1) % kKeptNames];
  const size_t units = std::min(name.size(), kKeptNameUnits - 1);
  std::copy_n(name.data(), units, kept);
  kept[units] = u'\0';
  return kept;
}

// Reset's defaults of the members, each marked changed.
void SetDefaults(ReplicatedPlayer& p) {
  // UId, VoiceInfo and UserData are not among the defaults: Reset fills the last two itself, and a
  // user id survives a Reset.
  p.PeerId.Set(0);
  p.Disconnected.Set(false);
  p.Name.Set(u"");
  p.Car.Set(0);
  p.CarSkin.Set(0);
  p.CharacterType.Set(1);
  p.LocalReady.Set(false);
  p.RacePoints.Set(0);
  p.RaceLevel.Set(1);
  p.DerbyPoints.Set(0);
  p.DerbyLevel.Set(1);
  p.StuntPoints.Set(0);
  p.StuntLevel.Set(1);
  p.Status.Set(ReplicatedPlayer::STATUS_IN_LOBBY);
  p.Kicked.Set(false);
  p.Valid.Set(false);
  p.CarValid.Set(false);
  p.Vote.Set(ReplicatedPlayer::VOTE_NOTVOTED);
  p.PlayerColor.Set(ReplicatedPlayer::kFirstColor);
}

// Registers a new object of the player's; null (and the object gone) when
// the registry refuses it.
ReplicatedObject* Registered(GameReplication* registry, ReplicatedObject* object) {
  // A null registry counts as a refusal too, so Reset then stores null handles.
  if (registry && registry->Add(*object, GameReplication::kNextFreeId, false)) return object;
  delete object;
  return nullptr;
}

}  // namespace

static_assert(sizeof(SessionPlayer) + kPoolHeader <= NetworkPools::kReplicatedPlayerSize,
              "a player and its pool header fit one item of the player pool");

// Places the player 16 bytes into the pool item and stores the pool's address at the item's start.
// The plain operator delete depends on that layout, so a player must not be made in storage of
// another kind.
void* SessionPlayer::operator new(size_t size, ObjectPool& pool) {
  if (size + kPoolHeader > pool.ItemSize()) FatalError("Out of poolmememory!");
  auto* item = static_cast<uint8_t*>(pool.Alloc());
  if (!item) FatalError("Out of poolmememory!");
  ObjectPool* owner = &pool;
  std::memcpy(item, &owner, sizeof owner);
  return item + kPoolHeader;
}

// The language calls this form when the constructor throws after the matching operator new.
void SessionPlayer::operator delete(void* object, ObjectPool& pool) {
  pool.Free(static_cast<uint8_t*>(object) - kPoolHeader);
}

// Steps back over the header to find the item and reads its pool from there, as a delete
// expression carries no pool argument.
void SessionPlayer::operator delete(void* object) {
  if (!object) return;
  uint8_t* item = static_cast<uint8_t*>(object) - kPoolHeader;
  ObjectPool* pool;
  std::memcpy(&pool, item, sizeof pool);
  pool->Free(item);
}

SessionPlayer* SessionPlayer::Create(NetContext& context) {
  // The context's replication scope has to be in force while a player is made and its members are
  // set; Reset opens it for the same reason.
  ReplicationScope::Use use(context.replication);
  auto* player = new (context.pools.replicatedPlayers) SessionPlayer(context);
  SetDefaults(*player);
  return player;
}

void SessionPlayer::InstallClass(NetContext& context) {
  // A lambda without captures converts to a plain function pointer, so the context travels as the
  // user pointer and must outlive the registration.
  auto make = [](void* user) -> ReplicatedObject* { return Create(*static_cast<NetContext*>(user)); };
  ReplicatedClassFactory::RegisterInScope(context.replication, kType, make, &context);
}

SessionPlayer::~SessionPlayer() {
  // Name is a base class member and still alive here, but not once the message is read, hence the
  // kept copy.
  PostEvent(EVENT_NETWORK_PLAYER_DISCONNECTED, 0, KeepName(Name.Get()));
  DetachVoicePlayer();
}

// A cross cast: the result is null both without a session part and with one that does not
// implement SessionPlayerSite. Callers have to test it.
SessionPlayerSite* SessionPlayer::Site() const { return dynamic_cast<SessionPlayerSite*>(context_.session); }

net::PeerGroup* SessionPlayer::Group() const { return net::PeerGroup::Of(context_); }

// Without a session or a message queue the event is dropped.
void SessionPlayer::PostEvent(int32_t id, int32_t argument, const void* data) {
  SessionPlayerSite* site = Site();
  MessageQueue* messages = site ? site->Messages() : nullptr;
  if (!messages) return;
  Message message;
  message.id = id;
  message.SetCategory();
  message.argument = argument;
  message.data = MessageData::Pointer(data);
  messages->Post(message);
}

void SessionPlayer::Reset(GameReplication* registry) {
  ReplicationScope::Use use(context_.replication);
  SetDefaults(*this);
  VoiceInfo.Set(Registered(registry, new ReplicatedVoiceInfo));
  UserData.Set(Registered(registry, new ReplicatedUserData));
}

// Runs after members have changed and tests Changed on each one it cares about, so a call without
// such a change posts nothing.
void SessionPlayer::ChangeHook() {
  ReplicatedObject::ChangeHook();
  SessionPlayerSite* site = Site();
  // The player of this machine's own peer is no remote one even before the
  // session has marked it local (its creation arrives before the answer
  // that names it).
  net::PeerGroup* group = Group();
  // OwnId means something only once OwnIdKnown holds, so that test comes first.
  const bool ownPeer = group && group->OwnIdKnown() && PeerId.Get() == uint32_t(group->OwnId());
  if (Valid.Changed() && Valid.Get() && !IsLocal() && !ownPeer) {
    // Only the host turns away a user marked kicked. The early return leaves out the voice player
    // and the join event, so the others are not told of a player who is sent off at once.
    if (site && site->IsHost() && site->IsUserKicked(UId.Get().data())) {
      Disconnect();
      return;
    }
    AttachVoicePlayer();
    PostEvent(EVENT_NETWORK_PLAYER_JOINED, 0, KeepName(Name.Get()));
  }
  // The two seconds count from the moment the mark arrives, whatever the timer held before.
  if (Kicked.Changed() && Kicked.Get()) kickTimer_ = 0;
  if (Status.Changed() && Status.Get() == STATUS_INGAME_READY)
    PostEvent(EVENT_NETWORK_PLAYER_READY, int32_t(PeerId.Get()), this);
  if (UId.Changed() && site && site->IsGameSpy()) site->AddOnlinePlayer(*this);
}

void SessionPlayer::Update(int32_t ms) {
  if (Kicked.Get()) {
    kickTimer_ += ms;
    // The limit must be exceeded: with ticks of 100 ms the 20th reaches 2000 and does nothing, the
    // 21st disconnects.
    if (kickTimer_ > kKickTimeoutMs) Disconnect();
  }
  if (!IsLocal()) {
    // A remote player that reports itself disconnected has its connection closed from this side.
    if (Disconnected.Get()) {
      if (net::PeerGroup* group = Group()) {
        std::lock_guard<std::recursive_mutex> lock(group->Transport().Lock());
        group->Transport().CloseConnection(int32_t(PeerId.Get()));
      }
    }
    return;
  }
  // A request lost on the way is asked for again.
  const bool ready = IsReady();
  // The session's entry is the answer to a request. If SetReady(false) follows SetReady(true)
  // before the answer, LocalReady stays true until the entry turns true; the mark is then cleared
  // here, and as wantedReady is false the opposite request goes out below.
  if ((flags & kReadyPending) && ready) flags &= uint8_t(~kReadyPending);
  if ((flags & kNotReadyPending) && !ready) flags &= uint8_t(~kNotReadyPending);
  if (IsReadyStatePending() || wantedReady == ready) return;
  flags |= wantedReady ? kReadyPending : kNotReadyPending;
  LocalReady.Set(wantedReady);
}

// For a local player this drops the group's connections to everybody, not just one. Without a
// group there is nothing to close.
void SessionPlayer::Disconnect() {
  net::PeerGroup* group = Group();
  if (!group) return;
  if (IsLocal()) {
    group->DropAllConnections();
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(group->Transport().Lock());
  group->Transport().CloseConnection(int32_t(PeerId.Get()));
}

bool SessionPlayer::IsConnectionLost() {
  if (IsLocal()) return false;
  net::PeerGroup* group = Group();
  if (!group) return true;
  // This machine has no connection to itself, so for its own peer id the state of the whole group
  // decides.
  if (group->OwnIdKnown() && PeerId.Get() == uint32_t(group->OwnId())) return group->State() == net::PeerGroup::kFailed;
  std::lock_guard<std::recursive_mutex> lock(group->Transport().Lock());
  return group->Transport().IsClosed(int32_t(PeerId.Get()));
}

// Players are matched by user id, not by address, and the first match wins. The index is shared
// with PlayerReady, whose entries run parallel to Players.
int32_t SessionPlayer::SessionIndex(ReplicatedSession& session) {
  for (int32_t i = 0; i < session.Players.Size(); ++i) {
    auto* player = dynamic_cast<ReplicatedPlayer*>(session.Players.Get(i));
    if (player && player->UId.Get() == UId.Get()) return i;
  }
  return -1;
}

bool SessionPlayer::IsReady() {
  SessionPlayerSite* site = Site();
  ReplicatedSession* session = site ? site->Replicated() : nullptr;
  return session && session->PlayerReady.Get(SessionIndex(*session));
}

void SessionPlayer::SetReady(bool wanted) {
  SessionPlayerSite* site = Site();
  if (site && site->IsHost() && IsLocal()) {
    // The host needs no round trip: it writes the session's entry itself and clears both pending
    // marks.
    if (wanted != LocalReady.Get()) {
      LocalReady.Set(wanted);
      flags &= uint8_t(~(kReadyPending | kNotReadyPending));
      if (ReplicatedSession* session = site->Replicated()) session->PlayerReady.Set(SessionIndex(*session), wanted);
    }
  } else if (wanted != LocalReady.Get() && !IsReadyStatePending()) {
    // The host turns the change into the session's entry.
    LocalReady.Set(wanted);
    flags |= wanted ? kReadyPending : kNotReadyPending;
  }
  // Stored in each case, even when a pending request kept the change from being sent; Update
  // compares it with the session's entry and sends it later.
  wantedReady = wanted;
}

void SessionPlayer::GenerateUserId() {
  // A logged-in profile names the player wherever it plays.
  const SessionPlayerSite* site = Site();
  const uint64_t own = site ? site->LocalUserId() : 0;
  ReplicatedUserId::Value id;
  net::Session::StoreUserId(own ? own : net::Session::LanUserId(context_), id.data());
  UId.Set(id);
}

void SessionPlayer::AttachVoicePlayer() {
  SessionPlayerSite* site = Site();
  // A second call keeps the voice player already attached, so attaching is harmless when repeated.
  if (!site || voicePlayer_) return;
  voicePlayer_ = site->AttachVoicePlayer(*this);
  if (voicePlayer_) flags |= kVoiceAttached;
}

void SessionPlayer::PushVoicePlayer(lua_State* L) {
  SessionPlayerSite* site = Site();
  if (site && voicePlayer_)
    site->PushVoicePlayer(L, voicePlayer_);
  else
    lua_pushnil(L);
}

void SessionPlayer::DetachVoicePlayer() {
  if (!voicePlayer_) return;
  flags &= uint8_t(~kVoiceAttached);
  // The member is cleared before the site is called, so a call back into this method finds nothing
  // left to detach.
  VoicePlayer* voice = voicePlayer_;
  voicePlayer_ = nullptr;
  if (SessionPlayerSite* site = Site()) site->DetachVoicePlayer(*this, voice);
}

}  // namespace vv
