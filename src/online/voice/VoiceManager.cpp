#include "online/voice/VoiceManager.h"

#include <algorithm>
#include <cstring>

#include "online/voice/VoicePlayer.h"

namespace vv {

namespace {

void RemoveFirst(std::vector<VoicePlayer*>& list, VoicePlayer* player) {
  auto at = std::find(list.begin(), list.end(), player);
  if (at != list.end()) list.erase(at);
}

}  // namespace

VoiceManager::~VoiceManager() = default;

void VoiceManager::Update(int32_t) {}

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
  if (!record || length != kRecordSize || record[0] != 22 || record[1] != kRecordSize - 2) return;
  uint64_t userId = 0;
  for (int i = 7; i >= 0; --i) userId = (userId << 8) | record[2 + i];
  const uint8_t flags = record[10];
  std::lock_guard guard(lock_);
  VoicePlayer* player = GetPlayer(userId);
  if (!player || player->local) return;
  player->SetHeadsetConnected((flags & 1) != 0);
  player->SetVoiceThroughSpeakers((flags & 2) != 0);
}

std::vector<VoicePlayer*> VoiceManager::RemotePlayers() {
  std::lock_guard guard(lock_);
  return remote_;
}

std::vector<VoicePlayer*> VoiceManager::LocalPlayers() {
  std::lock_guard guard(lock_);
  return local_;
}

}  // namespace vv
