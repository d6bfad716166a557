/*
 * Runs one multiplayer session for a network context, joining the peer group's callbacks, the
 * game's message queue and the replicated session object. The constructor enters the session in a
 * global list, takes a reference on the peer group, subscribes and builds the replicated state;
 * the destructor takes this apart step by step. In between, Update drives the tick: host upkeep,
 * the outcome of a pending join, the players, then the listeners. Records and messages come in
 * through static functions whose user pointer is the session. Much of the work waits for
 * kFlagSessionKnown, which says that the replicated session can be relied on.
 */
#include "net/peer/Session.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/CommandLine.h"
#include "core/BitStream.h"
#include "core/LittleEndian.h"
#include "core/Message.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/GameMessages.h"
#include "game/replication/ReplicatedClassFactory.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/GroupReplication.h"
#include "net/peer/Membership.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/SessionListeners.h"
#include "net/peer/SessionPlayer.h"
#include "net/peer/SessionTrust.h"
#include "net/peer/TextChat.h"
#include "net/replication/ReplicatedKickVote.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceInfo.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/SessionSummary.h"

namespace vv::net {

namespace {

// Guards the list only, not the sessions in it: a pointer from Of or Current is used after the
// lock is released, so the session has to be kept alive by its owner.
std::mutex g_sessionsLock;
std::vector<Session*> g_sessions;
// Copied into a session when it is constructed; a later change does not reach sessions that
// already exist.
SessionServices g_defaultServices;

// The replicated session a session makes for itself, and the one a
// receiver makes for type code 2 while the session's objects are current:
// its change hook hands every change on to the session of its machine
// while that session knows its session object.
class BoundReplicatedSession : public ReplicatedSession {
 public:
  explicit BoundReplicatedSession(NetContext& context) : context_(context) {}
  void ChangeHook() override {
    ReplicatedSession::ChangeHook();
    // Looked up at every change instead of being stored, so the object holds no pointer to a
    // session that may have gone.
    Session* session = Session::Of(context_);
    if (session && (session->Flags() & Session::kFlagSessionKnown) && session->Replicated() == this)
      session->OnSessionReplicated();
  }

 private:
  NetContext& context_;
};

ReplicatedObject* MakeBoundSession(void* user) { return new BoundReplicatedSession(*static_cast<NetContext*>(user)); }

}  // namespace

Session* Session::Of(const NetContext& context) {
  std::lock_guard<std::mutex> hold(g_sessionsLock);
  for (Session* session : g_sessions)
    if (&session->context_ == &context) return session;
  return nullptr;
}

Session* Session::Current() {
  const ReplicationScope* scope = &ReplicationScope::Current();
  {
    // The inner block releases the lock before Of is called below: Of takes the same mutex, and a
    // std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> hold(g_sessionsLock);
    for (Session* session : g_sessions)
      if (&session->context_.replication == scope) return session;
  }
  return Of(NetContext::Program());
}

void Session::SetDefaultServices(const SessionServices& services) { g_defaultServices = services; }
SessionServices Session::DefaultServices() { return g_defaultServices; }

Session::Session(NetContext& context, MessageQueue* messages)
    : context_(context), messages_(messages), services_(g_defaultServices) {
  // Makes this context's replication the current one until the constructor returns, so that the
  // objects made below belong to it.
  ReplicationScope::Use use(context_.replication);
  // The context's session, with its peer group.
  {
    std::lock_guard<std::mutex> hold(g_sessionsLock);
    // From here on Of finds the session although it is only half built. The change hook stays
    // quiet all the same, because kFlagSessionKnown is still off.
    g_sessions.push_back(this);
  }
  context_.session = this;
  // The reference taken here is given back by the Release near the end of the destructor.
  group_ = PeerGroup::Acquire(context_);
  // The group's news of a new host reaches the session's queue.
  if (messages_) group_->Protocol().SetMessages(messages_);
  localPlayers_.reserve(4);
  invitedUsers_.reserve(8);
  trust_ = std::make_unique<SessionTrust>(*group_, *this);
  for (int registry = 0; registry < 2; ++registry)
    group_->Replication().Registry(registry).SetWriterPolicy(trust_.get());
  Subscribe();

  // Its replicated session; the ones replication makes here are bound to
  // it too.
  ReplicatedClassFactory::RegisterInScope(context_.replication, ReplicatedSession::kType, &MakeBoundSession, &context_);
  auto* state = new BoundReplicatedSession(context_);
  replicatedSession_.Assign(ReplicatedHandle(state));
  // Until Valid is set, OnSessionReplicated does not take over the session id.
  state->Valid.Set(false);
  // One entry for each place in the player pool. HostUpdate writes only to entries that exist, so
  // without these no ready state would be mirrored.
  for (int i = 0; i < kPlayerReadyEntries; ++i) state->PlayerReady.PushBack(false);

  progress_ = IDLE;
  // Sets the whole byte: not hosting, session not known, no race. Update therefore leaves players
  // and listeners alone for now.
  flags_ = kFlagPrimaryInSession;
  flags2_ = 0;
  textChat_ = std::make_unique<SessionTextChat>(*this);
  // The results tally always, the results log with "-exportstats".
  tallySource_ = std::make_unique<SessionTallySource>(*this);
  logSource_ = std::make_unique<SessionLogSource>(*this);
  const CommandLine* line = context_.commandLine ? context_.commandLine : CommandLine::Instance();
  // The listeners are given references to both sources, so the sources have to be made first.
  listeners_ = MakeSessionListeners(group_, line, *tallySource_, *logSource_);
  BindScriptGlobal(true);
}

// The order matters: scripts lose their global first, the players and listeners go while the group
// still exists, and the group is released only when nothing here needs it any more.
Session::~Session() {
  ReplicationScope::Use use(context_.replication);
  BindScriptGlobal(false);
  textChat_.reset();
  if (IsHosting() && Replicated()) {
    // With the flag off, the changes made to the replicated session below are no longer handed to
    // OnSessionReplicated.
    SetFlag(kFlagSessionKnown, false);
    progress_ = IDLE;
  }
  // Comes before Unsubscribe, so the session's own peer listeners are still in place while the
  // connections are dropped.
  group_->DropAllConnections();
  listeners_.clear();
  if (ReplicatedSession* state = Replicated()) {
    for (int32_t i = 0; i < state->Players.Size(); ++i)
      if (auto* player = dynamic_cast<SessionPlayer*>(state->Players.Get(i))) player->DetachVoicePlayer();
    // These are plain pointers to players in the replicated list, so they are forgotten before
    // that list is emptied.
    localPlayers_.clear();
    state->Players.Clear();
  }
  // Covers the case without a replicated session, in which the block above is skipped.
  localPlayers_.clear();
  Unsubscribe();
  replicatedSession_.Release();
  ReplicatedClassFactory::RegisterInScope(context_.replication, ReplicatedSession::kType, nullptr, nullptr);
  // trust_ is destroyed after this body ends while the registries belong to the group, so they
  // must stop pointing to it here.
  for (int registry = 0; registry < 2; ++registry)
    group_->Replication().Registry(registry).SetWriterPolicy(&group_->Replication());
  if (messages_) group_->Protocol().SetMessages(nullptr);
  // What the group still holds when it goes no longer finds this session.
  if (context_.session == this) context_.session = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_sessionsLock);
    g_sessions.erase(std::remove(g_sessions.begin(), g_sessions.end(), this), g_sessions.end());
  }
  group_->Release();
  group_ = nullptr;
  SessionIdRef::Release(sessionIdRef_);
  invitedUsers_.clear();
}

// Each entry carries this session as its user pointer, which is also how Unsubscribe finds it
// again. A subscription added here needs its counterpart there.
void Session::Subscribe() {
  group_->MessageListeners().push_back({&Session::Listen, this});
  group_->SessionInfoProviders().push_back({&Session::DescribeSession, this});
  group_->JoinJudges().push_back({&Session::Judge, this});
  group_->PeerAddedListeners().push_back({&Session::PeerAdded, this});
  group_->PeerRemovedListeners().push_back({&Session::PeerRemoved, this});
  if (MessageQueue* messages = Messages())
    messages->AddListener(&Session::OnGameMessage, Message::CategoryOf(EVENT_NETWORK_JOIN_RESULT), this);
}

void Session::Unsubscribe() {
  // Removes entries by user pointer alone, so those of other subscribers to the same list stay.
  auto drop = [this](auto& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& d) { return d.user == this; }), list.end());
  };
  group_->RemoveListener(&Session::Listen, this);
  drop(group_->SessionInfoProviders());
  drop(group_->JoinJudges());
  drop(group_->PeerAddedListeners());
  drop(group_->PeerRemovedListeners());
  if (MessageQueue* messages = Messages()) messages->RemoveListener(&Session::OnGameMessage);
}

// Can be null when the session was given no queue and the program has none, so callers check the
// result.
MessageQueue* Session::Messages() { return messages_ ? messages_ : MessageQueue::Instance(); }

void Session::Post(int32_t id, int32_t argument, int32_t data, bool now) {
  MessageQueue* messages = Messages();
  if (!messages) return;
  Message message;
  message.id = id;
  // The category is derived from the id, so the id has to be set first.
  message.SetCategory();
  message.argument = argument;
  message.player = kNoPlayer;
  message.data = MessageData::Int(data);
  if (now)
    messages->Send(message);
  else
    messages->Post(message);
}

// Null both when the handle is empty and when it holds an object of another type.
ReplicatedSession* Session::Replicated() { return dynamic_cast<ReplicatedSession*>(replicatedSession_.Get()); }

// Forgets the session only locally: connections, players and the host flag stay as they are.
void Session::Reset() {
  SetFlag(kFlagSessionKnown, false);
  progress_ = IDLE;
}

// --- the tick ------------------------------------------------------------

void Session::Update(int32_t stepMs) {
  ReplicationScope::Use use(context_.replication);
  if (flags_ & kFlagSessionKnown) {
    if (IsHosting()) {
      HostUpdate(stepMs);
    } else if (ReplicatedPlayer* primary = PrimaryPlayer(); primary && primary->Disconnected.Get()) {
      // Counts updates since MarkDisconnected set the flag: the first four only count, the fifth
      // drops the connections, and later ones do nothing because the test is for equality.
      if (++disconnectUpdates_ == kLeaveAfterUpdates) group_->DropAllConnections();
    }
  }
  if (progress_ == JOINING) {
    const int32_t state = group_->State();
    if (state == PeerGroup::kIdle || state == PeerGroup::kJoined || state == PeerGroup::kFailed) {
      // The end of the group's attempt is not enough. If it reports kJoined but the session object
      // is not known yet, the join still counts as FAILED and the message carries 0.
      const bool ok = group_->IsHostConnected() && (flags_ & kFlagSessionKnown);
      progress_ = ok ? SUCCESS : FAILED;
      OnJoinFinished(ok);
      Post(EVENT_NETWORK_JOIN_RESULT, 0, ok ? 1 : 0);
    }
  }
  if (ReplicatedSession* state = Replicated(); state && (flags_ & kFlagSessionKnown)) {
    for (int32_t i = 0; i < state->Players.Size(); ++i)
      if (auto* player = dynamic_cast<SessionPlayer*>(state->Players.Get(i))) player->Update(stepMs);
    NetTransport& transport = group_->Transport();
    std::lock_guard<std::recursive_mutex> hold(transport.Lock());
    // HostUpdate keeps Progress at 1 while a race runs and at 0 otherwise, so monitoring is on
    // between races and off during one.
    transport.SetMonitoring(state->Progress.Get() == 0);
  }
  // The listeners read the replicated session: only once it is known.
  if (Replicated() && (flags_ & kFlagSessionKnown))
    for (auto& listener : listeners_) listener->Update();
  // The race flags outlast the race until the last listener has finished with its results. With no
  // listeners the test holds at once.
  if ((flags_ & kFlagRaceEnded) &&
      std::all_of(listeners_.begin(), listeners_.end(), [](const auto& l) { return l->IsDone(); }))
    ClearRaceFlags();
}

void Session::HostUpdate(int32_t stepMs) {
  ReplicatedSession* state = Replicated();
  if (!state) return;
  hostedMs_ += stepMs;
  KeepIngameHost(*state);
  const uint32_t progress = (flags_ & kFlagRaceRunning) ? 1 : 0;
  // Compared first, so that an unchanged figure is not written again at every tick. The ready
  // states below are handled the same way.
  if (state->Progress.Get() != progress) state->Progress.Set(progress);
  if (auto* vote = dynamic_cast<ReplicatedKickVote*>(state->KickVote.Get()); vote && vote->VoteInProgress.Get()) {
    // Added before the evaluation, so the vote is judged with this step's time included.
    kickVoteMs_ += stepMs;
    EvaluateKickVote();
  }
  for (int32_t i = 0; i < state->Players.Size(); ++i) {
    auto* player = dynamic_cast<ReplicatedPlayer*>(state->Players.Get(i));
    if (player && i < state->PlayerReady.Size() && state->PlayerReady.At(i) != player->LocalReady.Get())
      state->PlayerReady.Set(i, player->LocalReady.Get());
  }
}

// Keeps the current in-race host while it is racing and, if it is remote, still connected.
// Otherwise the first player in list order past loading takes over, or else the primary local
// player, which may be null.
void Session::KeepIngameHost(ReplicatedSession& state) {
  auto* current = dynamic_cast<ReplicatedPlayer*>(state.IngameHost.Get());
  bool keep = current != nullptr && current->Status.Get() >= ReplicatedPlayer::STATUS_INGAME_RACING;
  if (keep && !IsLocalPlayer(*current)) {
    const int32_t peer = int32_t(current->PeerId.Get());
    keep = peer != 0 && !group_->Transport().IsClosed(peer);
  }
  if (keep) return;
  ReplicatedPlayer* chosen = nullptr;
  for (int32_t i = 0; i < state.Players.Size() && !chosen; ++i) {
    auto* player = dynamic_cast<ReplicatedPlayer*>(state.Players.Get(i));
    if (player && player->Status.Get() > ReplicatedPlayer::STATUS_LOADING) chosen = player;
  }
  if (!chosen) chosen = PrimaryPlayer();
  if (chosen != current) state.IngameHost.Set(chosen);
}

// --- records and messages -----------------------------------------------

void Session::Listen(const unsigned char* record, int32_t senderId, const NetAddressBlock&, void* user) {
  static_cast<Session*>(user)->OnMessage(record, senderId);
}

void Session::OnMessage(const unsigned char* record, int32_t sourcePeer) {
  switch (record[0]) {
    case kRecordVoice: OnVoiceRecord(record, sourcePeer); return;
    case kRecordSessionAnswer: OnSessionAnswer(record, sourcePeer); return;
    case kRecordRaceStart: OnRaceStart(record, sourcePeer); return;
    default: return;
  }
}

void Session::OnVoiceRecord(const unsigned char* record, int32_t sourcePeer) {
  // The 13 payload bytes after the two header bytes cover the user id at 2 to 9, the flags at 10
  // and the peer id at 11 to 14, so a shorter record cannot be read in full. Without a voice
  // service the host does not forward either.
  if (!services_.voice || record[1] < kVoiceRecordPayload || sourcePeer < 0) return;
  // Believed from the machine of the player it names, or passed on by the
  // host.
  ReplicatedPlayer* player = FindPlayerByUserId(UserIdOf(record + 2));
  if (!player) return;
  const bool own = int32_t(player->PeerId.Get()) == sourcePeer;
  if (!own && sourcePeer != group_->HostId()) return;
  const uint8_t flags = record[10];
  // Requiring the speaker's own machine as the sender keeps a record that was already passed on
  // from being forwarded again.
  if (IsHosting() && own && (flags & kVoiceForward)) {
    if (flags & kVoiceForwardAll) {
      group_->SendToAllExcept(record, true, nullptr, 0);
    } else {
      const int32_t to = int32_t(LoadLE32(record + 11));
      if (to != group_->OwnId()) group_->SendToPeer(to, record, true);
    }
  }
  services_.voice->OnVoiceRecord(record, sourcePeer);
}

void Session::OnGameMessage(const Message& message, void* user) {
  auto* self = static_cast<Session*>(user);
  ReplicationScope::Use use(self->context_.replication);
  if (message.id == EVENT_NETWORK_BECAME_HOST) {
    self->OnPeerJoined(message.argument);
  } else if (message.id == msg::kOnlineResultsSent) {
    // Ended but still flagged as running: nothing is posted. Running and not ended: the race is
    // ended now. In the other two cases no race is running, and kResultsDone is posted.
    if (self->flags_ & kFlagRaceEnded) {
      if (!(self->flags_ & kFlagRaceRunning)) self->Post(msg::kResultsDone, 0, 0);
    } else if (self->flags_ & kFlagRaceRunning) {
      self->EndRace();
    } else {
      self->Post(msg::kResultsDone, 0, 0);
    }
  }
}

void Session::OnSessionReplicated() {
  ReplicatedSession* state = Replicated();
  if (!state || !(flags_ & kFlagSessionKnown)) return;
  // The id is taken from the first four bytes, little-endian, and goes to both the session's own
  // reference and the group.
  if (state->SessionId.Changed() && state->Valid.Get()) {
    const uint32_t id = LoadLE32(state->SessionId.Get().data());
    SessionIdRef::Set(sessionIdRef_, id);
    group_->SetSessionId(id);
  }
  if (state->CarClass.Changed()) {
    flags_ |= kFlagSettingsChanged;
    flags2_ |= kFlagCarClassChanged;
  }
  if (state->Races.Changed()) {
    // A changed list may hold new race objects, so the callback is set on every entry again; empty
    // entries are skipped.
    for (int32_t i = 0; i < state->Races.Size(); ++i)
      if (ReplicatedObject* race = state->Races.Get(i)) {
        race->changeCallback = &Session::RacesChanged;
        race->changeUser = this;
      }
    flags_ |= kFlagSettingsChanged;
  }
  if (state->CarUpgrades.Changed() || state->TournamentType.Changed() || state->NitroRegen.Changed())
    flags_ |= kFlagSettingsChanged;
  if (state->NextRace.Changed()) flags_ |= kFlagNextRaceChanged;
  if (IsHosting()) {
    if (state->Players.Changed()) RecountSkill();
    RecountRaces();
  }
}

void Session::RacesChanged(ReplicatedObject&, void* user) { static_cast<Session*>(user)->OnRacesChanged(); }

void Session::PlayerChanged(ReplicatedObject& object, void* user) {
  if (auto* player = dynamic_cast<ReplicatedPlayer*>(&object)) static_cast<Session*>(user)->OnPlayerChanged(*player);
}

// When there is no replicated session or the summary is too long, length keeps the value the
// caller gave it.
void Session::DescribeSession(size_t* length, size_t capacity, unsigned char* buffer, void* user) {
  auto* self = static_cast<Session*>(user);
  ReplicationScope::Use use(self->context_.replication);
  ReplicatedSession* state = self->Replicated();
  if (!state) return;
  BitStream summary;
  WriteSessionSummary(summary, *state);
  // A summary that does not fit the answer is left out whole.
  if (summary.UsedBytes() > capacity) return;
  std::memcpy(buffer, summary.Data(), summary.UsedBytes());
  *length = summary.UsedBytes();
}

// --- players ------------------------------------------------------------

int32_t Session::GetNumPlayers() {
  ReplicatedSession* state = Replicated();
  return state ? state->Players.Size() : 0;
}

ReplicatedPlayer* Session::GetPlayer(int32_t i) {
  ReplicatedSession* state = Replicated();
  return state ? dynamic_cast<ReplicatedPlayer*>(state->Players.Get(i)) : nullptr;
}

int32_t Session::FindPlayerIndex(uint64_t userId) {
  for (int32_t i = 0; i < GetNumPlayers(); ++i)
    if (ReplicatedPlayer* player = GetPlayer(i); player && UserIdOf(player->UId.Get().data()) == userId) return i;
  return -1;
}

// A machine may bring several local players under one peer id; this gives the first of them in
// list order.
ReplicatedPlayer* Session::FindPlayerByPeerId(int32_t peerId) {
  for (int32_t i = 0; i < GetNumPlayers(); ++i)
    if (ReplicatedPlayer* player = GetPlayer(i); player && int32_t(player->PeerId.Get()) == peerId) return player;
  return nullptr;
}

// An unknown user gives index -1, which reaches Players.Get unchanged, so this relies on that call
// giving null outside the list.
ReplicatedPlayer* Session::FindPlayerByUserId(uint64_t userId) { return GetPlayer(FindPlayerIndex(userId)); }

ReplicatedPlayer* Session::PrimaryPlayer() { return localPlayers_.empty() ? nullptr : localPlayers_.front(); }

bool Session::IsLocalPlayer(const ReplicatedPlayer& player) const {
  const auto* own = dynamic_cast<const SessionPlayer*>(&player);
  // A SessionPlayer knows whether it is local; any other player is looked up by its address among
  // the local ones.
  return own ? own->IsLocal() : std::find(localPlayers_.begin(), localPlayers_.end(), &player) != localPlayers_.end();
}

// --- what the session's players need of it ----------------------------

void Session::AddOnlinePlayer(SessionPlayer& player) {
  if (services_.playersList) services_.playersList->AddSessionPlayer(player);
}

bool Session::IsUserKicked(const uint8_t* userId) {
  // Without a players list nobody counts as kicked.
  return services_.playersList && services_.playersList->IsKicked(UserIdOf(userId));
}

VoicePlayer* Session::AttachVoicePlayer(SessionPlayer& player) {
  return services_.voice ? services_.voice->AttachPlayer(player) : nullptr;
}

void Session::DetachVoicePlayer(SessionPlayer& player, VoicePlayer* voicePlayer) {
  if (services_.voice) services_.voice->DetachPlayer(player, voicePlayer);
}

void Session::PushVoicePlayer(lua_State* L, VoicePlayer* voicePlayer) {
  if (services_.voice)
    services_.voice->PushVoicePlayer(L, voicePlayer);
  else
    lua_pushnil(L);
}

// Only marks the player; on a client, Update drops the connections a few ticks later.
void Session::MarkDisconnected() {
  SetFlag(kFlagPrimaryInSession, false);
  if (ReplicatedPlayer* primary = PrimaryPlayer()) primary->Disconnected.Set(true);
}

bool Session::IsLocalHost() {
  ReplicatedSession* state = Replicated();
  ReplicatedPlayer* host = state ? dynamic_cast<ReplicatedPlayer*>(state->IngameHost.Get()) : nullptr;
  // Testing host first keeps a missing in-race host from matching a missing primary player.
  return host && host == PrimaryPlayer();
}

bool Session::AreListenersIdle() const {
  return std::all_of(listeners_.begin(), listeners_.end(), [](const auto& l) { return l->IsIdle(); });
}

// The session takes ownership. An added listener also holds back the clearing of the race flags
// until its IsDone is true.
void Session::AddListener(std::unique_ptr<SessionListener> listener) { listeners_.push_back(std::move(listener)); }

void Session::AddInvitedUser(uint64_t userId) {
  // Keeps each user in the list once, so inviting twice has no further effect.
  if (!IsInvitedUser(userId)) invitedUsers_.push_back(userId);
}

void Session::RemoveInvitedUser(uint64_t userId) {
  invitedUsers_.erase(std::remove(invitedUsers_.begin(), invitedUsers_.end(), userId), invitedUsers_.end());
}

bool Session::IsInvitedUser(uint64_t userId) const {
  return std::find(invitedUsers_.begin(), invitedUsers_.end(), userId) != invitedUsers_.end();
}

}  // namespace vv::net
