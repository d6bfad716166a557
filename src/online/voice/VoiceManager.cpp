/*
 * Keeps the local and remote voice players in two lists behind one recursive lock and connects
 * them to the network. Install publishes the manager in the context and in the sessions' default
 * services, Update adds it to the transport as soon as there is a peer group, and Uninstall takes
 * back whichever of these still point here. AttachPlayer builds a player in pool memory, sets it
 * up and then lists it; DetachPlayer unlists it before destroying it. Voice blocks and voice mail
 * do nothing at this level and are left to derived classes.
 */
#include "online/voice/VoiceManager.h"

#include <algorithm>
#include <cstring>

#include "net/NetContext.h"
#include "net/peer/PeerGroup.h"
#include "net/peer/Session.h"
#include "net/transport/NetTransport.h"
#include "net/peer/SessionPlayer.h"
#include "online/voice/VoiceManagerScript.h"
#include "online/voice/VoicePlayer.h"

namespace vv {

namespace {

// A player that is not listed changes nothing. The others keep their order, which GetPlayerByPort
// relies on when it answers the front of the local list.
void RemoveFirst(std::vector<VoicePlayer*>& list, VoicePlayer* player) {
  auto at = std::find(list.begin(), list.end(), player);
  if (at != list.end()) list.erase(at);
}

}  // namespace

VoiceManager::~VoiceManager() { Uninstall(); }

void VoiceManager::Install(NetContext& context) {
  // Leaves an earlier context first, which would otherwise keep a pointer to this manager that
  // Uninstall could no longer find.
  Uninstall();
  installed_ = &context;
  context.voiceManager = this;
  net::SessionServices services = net::Session::DefaultServices();
  services.voice = this;
  net::Session::SetDefaultServices(services);
}

void VoiceManager::Uninstall() {
  if (!installed_) return;
  // Another manager may have been installed over this one in the meantime; its entry has to stay.
  // The default services and the transport hooks below are checked for the same reason.
  if (installed_->voiceManager == this) installed_->voiceManager = nullptr;
  net::SessionServices services = net::Session::DefaultServices();
  if (services.voice == this) {
    services.voice = nullptr;
    net::Session::SetDefaultServices(services);
  }
  if (net::PeerGroup* group = net::PeerGroup::Of(*installed_)) {
    // The transport thread may be inside a hook: take its lock.
    std::lock_guard hold(group->Transport().Lock());
    if (group->Transport().VoiceHooks() == this) group->Transport().SetVoiceHooks(nullptr);
  }
  installed_ = nullptr;
}

// The hooks are checked on each tick because the context may get its peer group, or a different
// one, only after Install.
void VoiceManager::Update(int32_t) {
  if (!installed_) return;
  if (net::PeerGroup* group = net::PeerGroup::Of(*installed_))
    if (group->Transport().VoiceHooks() != this) {
      std::lock_guard hold(group->Transport().Lock());
      group->Transport().SetVoiceHooks(this);
    }
}

void VoiceManager::SendVoiceNow() {
  if (!installed_) return;
  if (net::PeerGroup* group = net::PeerGroup::Of(*installed_)) {
    // Marked before the wake, so that the transport finds the sends due when it runs.
    group->Transport().MarkAllSendDue();
    group->Transport().Wake();
  }
}

void VoiceManager::AddRemotePlayer(VoicePlayer* player) {
  std::lock_guard guard(lock_);
  remote_.push_back(player);
}

void VoiceManager::RemoveRemotePlayer(VoicePlayer* player) {
  std::lock_guard guard(lock_);
  RemoveFirst(remote_, player);
}

void VoiceManager::AddLocalPlayer(VoicePlayer* player) {
  std::lock_guard guard(lock_);
  local_.push_back(player);
}

void VoiceManager::RemoveLocalPlayer(VoicePlayer* player) {
  std::lock_guard guard(lock_);
  RemoveFirst(local_, player);
}

// A length of 0 means that this base puts no voice behind the datagram.
size_t VoiceManager::WriteVoiceBlock(unsigned char*, size_t, int32_t) { return 0; }

void VoiceManager::ReadVoiceBlock(const unsigned char*, size_t, int32_t) {}

void VoiceManager::RecordVoiceMail(int32_t) {}

void VoiceManager::PlayVoiceMail(int32_t) {}

VoicePlayer* VoiceManager::GetPlayer(uint64_t userId) {
  std::lock_guard guard(lock_);
  for (const auto* list : {&local_, &remote_})
    for (VoicePlayer* player : *list)
      if (player->userId == userId) return player;
  return nullptr;
}

VoicePlayer* VoiceManager::GetPlayerByPort(int32_t) {
  std::lock_guard guard(lock_);
  return local_.empty() ? nullptr : local_.front();
}

void VoiceManager::OnVoiceStateMessage(const uint8_t* record, size_t length) {
  // [22][length][user id, 8 bytes][flags][peer id, 4 bytes]: the flags are
  // the last byte read; the forwarding bits are the session's business.
  constexpr size_t kRecordSize = 15;
  // The record's own length byte leaves out the first two bytes, so a record of 15 bytes carries
  // 13 there.
  if (!record || length != kRecordSize || record[0] != 22 || record[1] != kRecordSize - 2) return;
  uint64_t userId = 0;
  // The id is sent low byte first, so the loop starts at record[9] and ends at record[2]: bytes 1,
  // 2 and then six zeros give 0x0201.
  for (int i = 7; i >= 0; --i) userId = (userId << 8) | record[2 + i];
  const uint8_t flags = record[10];
  // Held from the lookup to the last flag, so DetachPlayer cannot destroy the player in between.
  // GetPlayer takes the same lock again, which needs the recursive mutex.
  std::lock_guard guard(lock_);
  VoicePlayer* player = GetPlayer(userId);
  if (!player || player->local) return;
  player->SetHeadsetConnected((flags & 1) != 0);
  player->SetVoiceThroughSpeakers((flags & 2) != 0);
}

static_assert(sizeof(VoicePlayer) <= NetworkPools::kVoicePlayerSize, "a voice player fits one item of its pool");

VoicePlayer* VoiceManager::ConstructVoicePlayer(void* memory, uint64_t userId, int32_t controllerPort, bool local) {
  return new (memory) VoicePlayer(userId, controllerPort, local);
}

VoicePlayer* VoiceManager::AttachPlayer(SessionPlayer& player) {
  NetContext& context = player.Context();
  uint64_t userId = 0;
  std::memcpy(&userId, player.UId.Get().data(), sizeof userId);
  VoicePlayer* voice = nullptr;
  {
    std::lock_guard guard(lock_);
    ReplicationScope::Use use(context.replication);
    void* memory = context.pools.voicePlayers.Alloc();
    voice = ConstructVoicePlayer(memory, userId, player.controller, player.IsLocal());
    // DetachPlayer gives this address back to the pool, so it must be the one Alloc returned.
    voice->storage = memory;
    // The constructor can only report a failed voice info this way. The player is not listed yet,
    // so destroying it and freeing its item undoes everything.
    if (!voice->HasVoiceInfo()) {
      voice->~VoicePlayer();
      context.pools.voicePlayers.Free(memory);
      return nullptr;
    }
    voice->peerId = player.PeerId.Get();
    // Setting the member to what it holds marks it and the player changed.
    const ReplicatedHandle voiceInfo = player.VoiceInfo.Handle();
    player.VoiceInfo.Set(voiceInfo);
    // Moves the voice player from the info it made itself to the session player's; a local
    // player's settings are copied across first.
    voice->SetPlayer(voiceInfo);
  }
  // Listed only now, so that other threads walking the lists never meet a player without its peer
  // id and voice info.
  if (voice->local)
    AddLocalPlayer(voice);
  else
    AddRemotePlayer(voice);
  return voice;
}

void VoiceManager::DetachPlayer(SessionPlayer& player, VoicePlayer* voice) {
  if (!voice) return;
  // Unlisted first: once this is done, no lookup through the lists can return the player that is
  // destroyed below.
  if (voice->local)
    RemoveLocalPlayer(voice);
  else
    RemoveRemotePlayer(voice);
  std::lock_guard guard(lock_);
  NetContext& context = player.Context();
  ReplicationScope::Use use(context.replication);
  void* memory = voice->storage;
  // The player was built with placement new, so its destructor is called by hand and only the
  // memory goes to the pool.
  voice->~VoicePlayer();
  context.pools.voicePlayers.Free(memory);
}

// The vv:: is needed: the plain name would find this method itself and recurse without end.
void VoiceManager::PushVoicePlayer(lua_State* L, VoicePlayer* voice) { vv::PushVoicePlayer(L, voice); }

void VoiceManager::PushManager(lua_State* L) { PushVoiceManager(L, this); }

void VoiceManager::OnVoiceRecord(const unsigned char* record, int32_t) {
  // The length byte does not count itself or the byte before it: 13 gives 15, the one length
  // OnVoiceStateMessage accepts.
  if (record) OnVoiceStateMessage(record, size_t(record[1]) + 2);
}

bool VoiceManager::VoiceOff() const {
  std::lock_guard guard(lock_);
  for (const VoicePlayer* player : local_)
    if (player->Mode() == VoicePlayer::MODE_VOICE_CHAT) return false;
  return true;
}

bool VoiceManager::IsPeerTalking(int32_t peerId) const {
  std::lock_guard guard(lock_);
  // Several players can share a peer id, so the search goes on until one of them is talking.
  for (const auto* list : {&local_, &remote_})
    for (const VoicePlayer* player : *list)
      if (player->peerId == uint32_t(peerId) && player->talking) return true;
  return false;
}

// Only the pointers are copied. A player in the copy can be used no longer than until DetachPlayer
// destroys it.
std::vector<VoicePlayer*> VoiceManager::RemotePlayers() const {
  std::lock_guard guard(lock_);
  return remote_;
}

std::vector<VoicePlayer*> VoiceManager::LocalPlayers() const {
  std::lock_guard guard(lock_);
  return local_;
}

}  // namespace vv
