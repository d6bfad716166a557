/*
 * Keeps a player's voice settings in a replicated voice info and the users it mutes in a fixed set
 * of atomic slots. A player starts with an info of its own, and SetPlayer later swaps in the
 * session player's. The accessors look up the info on each call and answer false or inactive when
 * there is none. The info points back to the player for change callbacks, so each swap has to
 * unhook the old object and hook the new one.
 */
#include "online/voice/VoicePlayer.h"

#include <new>

#include "net/peer/Session.h"
#include "net/replication/ReplicatedVoiceInfo.h"
#include "online/PlayersList.h"

namespace vv {

namespace {

// Running out of memory gives null instead of an exception; the constructor then leaves the player
// without voice info.
ReplicatedVoiceInfo* NewVoiceInfo() { return new (std::nothrow) ReplicatedVoiceInfo; }

}  // namespace

VoicePlayer::VoiceInfoFactory VoicePlayer::voiceInfoFactory = NewVoiceInfo;

VoicePlayer::VoicePlayer(uint64_t userId_, int32_t controllerPort_, bool local_)
    : userId(userId_), controllerPort(controllerPort_), local(local_) {
  ReplicatedVoiceInfo* own = voiceInfoFactory();
  if (!own) return;
  // The starting values are set before Hook, so they cannot call back into a player that is still
  // being built.
  own->VoiceThroughSpeakers.Set(false);
  own->HeadsetConnected.Set(false);
  own->Mode.Set(MODE_INACTIVE);
  voiceInfo_ = ReplicatedHandle(own);
  Hook();
}

VoicePlayer::~VoicePlayer() {
  // Must come before the release: Unhook finds the info through the handle, and an info that
  // outlives the player would keep a pointer to it.
  Unhook();
  voiceInfo_.Release();
}

ReplicatedVoiceInfo* VoicePlayer::VoiceInfo() const {
  // A placeholder (the voice info has not arrived yet) is no voice info.
  return dynamic_cast<ReplicatedVoiceInfo*>(voiceInfo_.Get());
}

void VoicePlayer::VoiceInfoChanged(ReplicatedObject&, void* user) { static_cast<VoicePlayer*>(user)->OnVoiceInfoChanged(); }

void VoicePlayer::Hook() {
  if (ReplicatedVoiceInfo* info = VoiceInfo()) {
    info->changeCallback = &VoicePlayer::VoiceInfoChanged;
    info->changeUser = this;
  }
}

void VoicePlayer::Unhook() {
  ReplicatedVoiceInfo* info = VoiceInfo();
  // Another voice player may have hooked the same info since; its callback is left in place.
  if (info && info->changeUser == this) {
    info->changeCallback = nullptr;
    info->changeUser = nullptr;
  }
}

void VoicePlayer::SetPlayer(ReplicatedHandle playerVoiceInfo) {
  auto* theirs = dynamic_cast<ReplicatedVoiceInfo*>(playerVoiceInfo.Get());
  if (!theirs || theirs == VoiceInfo()) return;
  // Only a local player carries its settings over. For a remote player the values already in the
  // session's info stand.
  if (local && VoiceInfo()) theirs->CopyMembers(*VoiceInfo());
  // Unhook works on the info currently held, so it has to run before the handle changes, and Hook
  // after.
  Unhook();
  voiceInfo_ = playerVoiceInfo;
  Hook();
}

void VoicePlayer::ApplyLocalChanges() {
  ReplicatedVoiceInfo* info = VoiceInfo();
  // Only an info that is not registered has its change marks cleared here; a registered one keeps
  // them.
  if (info && info->changed && info->id == ReplicatedObject::kUnregistered) info->ClearChanges();
}

void VoicePlayer::MutePlayer(uint64_t user) {
  if (user == 0) return;
  // Looks through all slots before taking a free one, so a user is not entered twice.
  for (const auto& slot : muted_)
    if (slot.load(std::memory_order_relaxed) == user) return;
  for (auto& slot : muted_)
    if (slot.load(std::memory_order_relaxed) == 0) {
      slot.store(user, std::memory_order_release);
      return;
    }
  // With all slots taken, the new user replaces the one at nextMutedSlot_, who is then no longer
  // muted by this list. The index moves on one slot and wraps round.
  muted_[nextMutedSlot_].store(user, std::memory_order_release);
  nextMutedSlot_ = (nextMutedSlot_ + 1) % kMutedSlots;
}

void VoicePlayer::UnmutePlayer(uint64_t user) {
  for (auto& slot : muted_)
    if (user != 0 && slot.load(std::memory_order_relaxed) == user) slot.store(0, std::memory_order_release);
}

bool VoicePlayer::PlayerIsMuted(uint64_t mutedUser) const {
  // 0 marks a free slot, so without this test user 0 would match one and count as muted.
  if (mutedUser == 0) return false;
  for (const auto& slot : muted_)
    if (slot.load(std::memory_order_acquire) == mutedUser) return true;
  const net::Session* session = net::Session::Current();
  return session && session->IsGameSpy() && PlayersList::MutedInProgramList(mutedUser);
}

void VoicePlayer::SetVoiceThroughSpeakers(bool on) {
  if (ReplicatedVoiceInfo* info = VoiceInfo()) info->VoiceThroughSpeakers.Set(on);
}

bool VoicePlayer::GetVoiceThroughSpeakers() const {
  const ReplicatedVoiceInfo* info = VoiceInfo();
  return info && info->VoiceThroughSpeakers.Get();
}

void VoicePlayer::SetHeadsetConnected(bool on) {
  ReplicatedVoiceInfo* info = VoiceInfo();
  // Setting a member marks it changed even when the value is the same, so repeated state records
  // stop here.
  if (info && info->HeadsetConnected.Get() != on) info->HeadsetConnected.Set(on);
}

bool VoicePlayer::HeadsetConnected() const {
  const ReplicatedVoiceInfo* info = VoiceInfo();
  return info && info->HeadsetConnected.Get();
}

uint32_t VoicePlayer::Mode() const {
  const ReplicatedVoiceInfo* info = VoiceInfo();
  return info ? info->Mode.Get() : MODE_INACTIVE;
}

void VoicePlayer::SetMode(uint32_t mode) {
  // Keeps the mode within 0 to 3.
  if (ReplicatedVoiceInfo* info = VoiceInfo()) info->Mode.Set(mode & 3u);
  if (mode == 0) talking = false;
}

}  // namespace vv
