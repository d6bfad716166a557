// The host's side of a session: hosting, admission of joiners, the players
// it makes for them and the answer it gives them.

#include <algorithm>
#include <cstring>

#include "core/LittleEndian.h"
#include "core/MessageIds.h"
#include "core/MessageQueue.h"
#include "game/replication/ReplicationScope.h"
#include "net/NetAddresses.h"
#include "net/NetContext.h"
#include "net/peer/GroupReplication.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/peer/SessionPlayer.h"
#include "net/replication/ReplicatedKickVote.h"
#include "net/replication/ReplicatedPlayer.h"
#include "net/replication/ReplicatedRaceStatus.h"
#include "net/replication/ReplicatedSession.h"
#include "net/replication/ReplicatedUserData.h"

namespace vv::net {

namespace {

// Replicated 4-bit counts wrap as the field does.
uint32_t Wrap16(int32_t value) { return uint32_t(value) & 15u; }

}  // namespace

// Fails only without a replicated session, and then before anything has changed. This machine
// takes peer id 1 both as its own id and as the host's. The host's player gets the same PeerId
// further down, and that field is how DeletePlayersOf matches players to a peer.
bool Session::Host() {
  ReplicationScope::Use use(context_.replication);
  ReplicatedSession* state = Replicated();
  if (!state) return false;
  group_->SetOwnId(1);
  group_->SetHostId(1);
  group_->SetHost(true);
  // Member 1 is added only when absent, so a group that already lists it gets no second entry.
  if (!group_->Members().Find(1)) group_->Members().Add(true, true, 1);

  ReplicationRegistry& registry = group_->Replication().Registry(0);
  for (int32_t i = 0; i < state->Races.Size(); ++i)
    if (ReplicatedObject* race = state->Races.Get(i)) registry.Add(*race, GameReplication::kNextFreeId, false);
  auto* status = new ReplicatedRaceStatus;
  state->RaceStatus.Set(status);
  status->Finished.Set(true);
  registry.Add(*status, GameReplication::kNextFreeId, false);
  auto* data = new ReplicatedUserData;
  state->UserData.Set(data);
  registry.Add(*data, GameReplication::kNextFreeId, false);
  // The session must be in registry 0: CommitAddition sends its id to a joiner, whose
  // OnSessionAnswer looks that id up in the same registry.
  registry.Add(*state, GameReplication::kNextFreeId, false);

  if (ReplicatedPlayer* player = CreatePlayer()) {
    HookPlayer(*player);
    registry.Add(*player, GameReplication::kNextFreeId, false);
    // The host's own player goes by the id a join of this machine would
    // carry: the logged-in profile's, else the machine's.
    uint8_t uid[8];
    StoreUserId(JoiningUserId(), uid);
    player->UId.Set(std::to_array(uid));
    state->Players.PushBack(player);
    localPlayers_.push_back(player);
    MakeLocal(*player, 0);
    player->PeerId.Set(1);
  }
  // The host's own players take public slots: the count is 1 here after a first successful
  // CreatePlayer, and no private slot starts filled.
  state->FilledPublicSlots.Set(Wrap16(int32_t(localPlayers_.size())));
  state->FilledPrivateSlots.Set(0);
  state->NetworkId.Set(AddressBytes(GetLocalAddressBlock(context_)));

  auto* vote = new ReplicatedKickVote;
  state->KickVote.Set(vote);
  vote->VoteInProgress.Set(false);
  registry.Add(*vote, GameReplication::kNextFreeId, false);

  // With kFlagSessionKnown set, OnSessionAnswer ignores any answer, and OnPeerJoined treats this
  // machine as part of a running session.
  flags_ |= kFlagHost | kFlagSessionKnown;
  progress_ = SUCCESS;
  hostedMs_ = 0;
  return true;
}

// The player is reset against registry 0, the registry to which Host and CommitAddition then add
// it.
ReplicatedPlayer* Session::CreatePlayer() {
  SessionPlayer* player = SessionPlayer::Create(context_);
  player->Reset(&group_->Replication().Registry(0));
  return player;
}

// The player keeps a raw pointer to this session, so it must not report changes once the session
// is gone.
void Session::HookPlayer(ReplicatedPlayer& player) {
  player.changeCallback = &Session::PlayerChanged;
  player.changeUser = this;
}

// The index is the player's place in localPlayers_, so callers append the player first. Index 0
// becomes the primary player, and the posted event carries the index as well.
void Session::MakeLocal(ReplicatedPlayer& player, int32_t index) {
  auto* own = dynamic_cast<SessionPlayer*>(&player);
  if (own) own->flags |= SessionPlayer::kLocal;
  if (index == 0) player.Primary.Set(true);
  Post(EVENT_NETWORK_REQUEST_PLAYERUPDATE, index, 0, true);
  if (own) own->AttachVoicePlayer();
  player.Valid.Set(true);
}

// A dedicated host waits while it has fewer players than wanted and its waiting time is not used
// up; whichever ends first ends the wait. With "-num_players 4", three players still wait and a
// fourth ends it. A count that is zero, negative or unreadable leaves the default in force.
bool Session::IsDedicatedHostWaiting() const {
  const char* host = context_.Option("-host");
  if (!host) return false;
  int32_t wanted = kDedicatedDefaultPlayers;
  if (const char* count = context_.Option("-num_players"); count && ReadNumber(count) > 0)
    wanted = ReadNumber(count);
  return const_cast<Session*>(this)->GetNumPlayers() < wanted && hostedMs_ < kDedicatedWaitMs;
}

// Decides on the whole request at once and writes a slot kind for each joiner, 1 for private and 0
// for public. A refusal can leave slotKinds partly written, so the kinds count only when the
// result is true. The caller's array needs room for kMaxJoiners entries.
bool Session::CanAcceptJoin(const unsigned char* request, uint8_t* slotKinds) {
  ReplicatedSession* state = Replicated();
  if (!IsHosting() || !state) return false;
  if (IsDedicatedHostWaiting() && request[kRequestNoTarget] == 0) return false;
  // The count is a byte from the request. The clamp bounds both the reads of 8-byte user ids and
  // the writes to slotKinds.
  const int32_t n = std::min<int32_t>(request[kRequestPlayers], kMaxJoiners);
  const int32_t publicFree = int32_t(state->MaxPublicSlots.Get()) - int32_t(state->FilledPublicSlots.Get());
  const int32_t privateFree = int32_t(state->MaxPrivateSlots.Get()) - int32_t(state->FilledPrivateSlots.Get());
  if (publicFree + privateFree < n) return false;
  int32_t publicTaken = 0;
  int32_t privateTaken = 0;
  for (int32_t k = 0; k < n; ++k) {
    const uint64_t user = UserIdOf(request + kRequestUsers + 8 * k);
    // One kicked user is enough to refuse everyone in the request.
    if (services_.playersList && services_.playersList->IsKicked(user)) return false;
    if (ReplicatedPlayer* player = FindPlayerByUserId(user)) {
      if (IsLocalPlayer(*player)) return false;
      // The user takes back its own slot, of the kind it held.
      slotKinds[k] = HoldsPrivateSlot(*player) ? 1 : 0;
      // A returning user adds to neither tally, because CommitAddition deletes its old player, and
      // so frees that slot, before it makes the new one.
      continue;
    }
    // Invited users take private slots while any are free and then fall back to public ones. With
    // one slot of each kind free, two invited users get one private and one public slot.
    if (IsInvitedUser(user) && privateTaken < privateFree) {
      slotKinds[k] = 1;
      ++privateTaken;
    } else {
      slotKinds[k] = 0;
      ++publicTaken;
    }
  }
  // The earlier test compared only the sum. Two uninvited users with one public and one private
  // slot free pass that test but need two public slots, so they are refused here.
  if (publicFree < publicTaken) return false;
  // The slots a script allows may pass the player pool; the pool decides.
  if (GetNumPlayers() + publicTaken + privateTaken > kMaxPlayers) return false;
  return privateFree >= privateTaken;
}

// Besides the verdict, this leaves the slot kinds, joiner count and user ids in the session, where
// CommitAddition picks them up once the peer is added. There is a single pending set, so the next
// judged request overwrites it.
void Session::Judge(const unsigned char* request, bool* accept, void* user) {
  auto* self = static_cast<Session*>(user);
  ReplicationScope::Use use(self->context_.replication);
  *accept = self->CanAcceptJoin(request, self->pendingSlotKinds_);
  self->pendingJoinerCount_ = std::min<int32_t>(request[kRequestPlayers], kMaxJoiners);
  for (int32_t k = 0; k < kMaxJoiners; ++k)
    self->pendingUserIds_[k] = k < self->pendingJoinerCount_ ? UserIdOf(request + kRequestUsers + 8 * k) : 0;
}

void Session::PeerAdded(int32_t peerId, void* user) {
  auto* self = static_cast<Session*>(user);
  ReplicationScope::Use use(self->context_.replication);
  if (self->IsHosting()) self->CommitAddition(peerId);
}

void Session::PeerRemoved(int32_t peerId, void* user) {
  auto* self = static_cast<Session*>(user);
  ReplicationScope::Use use(self->context_.replication);
  if (self->IsHosting()) self->CommitRemoval(peerId);
}

// Turns the request last stored by Judge into players and answers the new peer. If a user already
// plays locally or already belongs to this peer, it returns before deleting or creating any
// player, so a repeated call makes no duplicates.
void Session::CommitAddition(int32_t peerId) {
  ReplicatedSession* state = Replicated();
  if (!state) return;
  const int32_t count = std::clamp(pendingJoinerCount_, 0, kMaxJoiners);
  std::vector<int32_t> oldPeers;
  for (int32_t k = 0; k < count; ++k) {
    if (ReplicatedPlayer* player = FindPlayerByUserId(pendingUserIds_[k])) {
      if (IsLocalPlayer(*player) || int32_t(player->PeerId.Get()) == peerId) return;
      oldPeers.push_back(int32_t(player->PeerId.Get()));
    }
    RemoveInvitedUser(pendingUserIds_[k]);
  }
  // Old peers are collected first and deleted only now, so the early return above leaves their
  // players in place. A peer listed twice does no harm, since the second pass finds no players of
  // it.
  for (int32_t old : oldPeers) DeletePlayersOf(old);

  // Colors are gathered after the deletions, which makes the color of a returning user's old
  // player available again.
  bool used[kColorSlots] = {};
  for (int32_t i = 0; i < GetNumPlayers(); ++i)
    if (ReplicatedPlayer* player = GetPlayer(i); player && ColorSlot(player->PlayerColor.Get()) >= 0)
      used[ColorSlot(player->PlayerColor.Get())] = true;

  ReplicationRegistry& registry = group_->Replication().Registry(0);
  // Byte 1 is the length without the two header bytes, byte 2 the number of players, bytes 3 to 10
  // their 16-bit indices and bytes 11 and 12 the session's id. That leaves room for four indices,
  // so kMaxJoiners must not exceed 4.
  unsigned char answer[kSessionAnswerSize] = {kRecordSessionAnswer, kSessionAnswerSize - 2};
  int32_t given = 0;
  for (int32_t k = 0; k < count; ++k) {
    ReplicatedPlayer* player = CreatePlayer();
    if (!player) break;
    HookPlayer(*player);
    registry.Add(*player, GameReplication::kNextFreeId, false);
    uint8_t uid[8];
    StoreUserId(pendingUserIds_[k], uid);
    player->UId.Set(std::to_array(uid));
    player->Name.Set(u"Connecting...");
    player->PeerId.Set(uint32_t(peerId));
    const bool privateSlot = pendingSlotKinds_[k] != 0;
    SetPrivateSlot(*player, privateSlot);
    int slot = 0;
    while (slot < kColorSlots && used[slot]) ++slot;
    // When all color slots are in use, the player keeps the color it was created with.
    if (slot < kColorSlots) {
      used[slot] = true;
      player->PlayerColor.Set(SlotColor(slot));
    }
    if (privateSlot)
      state->FilledPrivateSlots.Set(Wrap16(int32_t(state->FilledPrivateSlots.Get()) + 1));
    else
      state->FilledPublicSlots.Set(Wrap16(int32_t(state->FilledPublicSlots.Get()) + 1));
    state->Players.PushBack(player);
    // The index is that of the entry just appended: with three players present, the first joiner
    // is sent 3.
    StoreLE16(answer + 3 + 2 * given, uint16_t(state->Players.Size() - 1));
    ++given;
  }
  answer[2] = uint8_t(given);
  StoreLE16(answer + 11, state->id);
  // The deltas go out ahead of the answer because the answer names the session by id and the
  // players by index. A joiner that cannot find the session takes nothing from the answer.
  registry.SendDeltas();
  group_->Channel().Send(answer, peerId);
}

void Session::CommitRemoval(int32_t peerId) { DeletePlayersOf(peerId); }

bool Session::HoldsPrivateSlot(const ReplicatedPlayer& player) const {
  const auto* own = dynamic_cast<const SessionPlayer*>(&player);
  return own && (own->flags & SessionPlayer::kPrivateSlot);
}

void Session::SetPrivateSlot(ReplicatedPlayer& player, bool on) {
  if (auto* own = dynamic_cast<SessionPlayer*>(&player))
    own->flags = uint8_t(on ? own->flags | SessionPlayer::kPrivateSlot : own->flags & ~SessionPlayer::kPrivateSlot);
}

void Session::DeletePlayersOf(int32_t peerId) {
  // Going backwards keeps the remaining indices valid: erasing entry 2 of four moves entry 3 down,
  // and that one has been visited already.
  for (int32_t i = GetNumPlayers() - 1; i >= 0; --i)
    if (ReplicatedPlayer* player = GetPlayer(i); player && int32_t(player->PeerId.Get()) == peerId) DeletePlayer(i);
}

// Removing a local player drops all connections, while removing a remote one drops only its peer.
// The voice player is detached first, while the player is still in the list.
void Session::DeletePlayer(int32_t index) {
  ReplicatedSession* state = Replicated();
  ReplicatedPlayer* player = GetPlayer(index);
  if (!state || !player) return;
  // The entry keeps the player while the session lets go of it.
  ReplicatedHandle hold(player);
  if (auto* own = dynamic_cast<SessionPlayer*>(player)) own->DetachVoicePlayer();
  if (IsLocalPlayer(*player)) {
    group_->DropAllConnections();
    localPlayers_.erase(std::remove(localPlayers_.begin(), localPlayers_.end(), player), localPlayers_.end());
  } else {
    group_->DropPeer(int32_t(player->PeerId.Get()));
  }
  const bool privateSlot = HoldsPrivateSlot(*player);
  state->Players.Erase(index);
  if (!IsHosting()) return;
  // The counts are 4-bit fields, so 15 plus one becomes 0 and 0 less one becomes 15. Each decrease
  // must therefore match an earlier increase of the same kind.
  if (privateSlot)
    state->FilledPrivateSlots.Set(Wrap16(int32_t(state->FilledPrivateSlots.Get()) - 1));
  else
    state->FilledPublicSlots.Set(Wrap16(int32_t(state->FilledPublicSlots.Get()) - 1));
}

// Once the session is known, only this machine's own id matters: it then becomes the host and
// publishes its address and its primary player's name as the session's. Before that, the call
// marks the primary player as disconnected.
void Session::OnPeerJoined(int32_t peerId) {
  ReplicatedSession* state = Replicated();
  ReplicatedPlayer* primary = PrimaryPlayer();
  if (flags_ & kFlagSessionKnown) {
    if (peerId != group_->OwnId() || !state) return;
    flags_ |= kFlagHost;
    state->NetworkId.Set(AddressBytes(GetLocalAddressBlock(context_)));
    if (primary) state->SessionName.Set(primary->Name.Get());
    return;
  }
  SetFlag(kFlagPrimaryInSession, false);
  if (primary) primary->Disconnected.Set(true);
}

}  // namespace vv::net
