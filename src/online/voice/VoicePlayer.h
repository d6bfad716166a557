#pragma once

// The voice of one player of the session, local or remote: who it is,
// whether it is heard now, and its voice settings (headset, speakers,
// mode) in a replicated voice info that travels to every machine. A new
// voice player makes a voice info of its own; attached to a session player
// it takes that player's instead (a local player first copies its own
// settings into it) and runs OnVoiceInfoChanged whenever its changes are
// applied. The codec decides the talking flag of the local player; the
// receiving side decides it for remote ones. A derived player adds its
// decoder and receive ring.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "game/replication/ReplicatedHandle.h"
#include "script/ClassBind.h"

namespace vv {

class BinnedHeap;
class ReplicatedObject;
class ReplicatedVoiceInfo;

class VoicePlayer : public ClassBind {
 public:
  enum Mode : uint32_t { MODE_INACTIVE = 0, MODE_VOICE_CHAT = 1, MODE_VOICE_MAIL = 2 };

  // Makes the player's own voice info (speakers and headset off, inactive;
  // each marked changed) in the current replication scope. When it cannot
  // be had the player has none (HasVoiceInfo) and must not be used.
  VoicePlayer(uint64_t userId, int32_t controllerPort, bool local);
  ~VoicePlayer() override;

  virtual void ApplyLocalChanges();
  // The players this (local) player does not want to hear: the lobby's
  // players page marks them, on the LAN as online, and playback leaves
  // them out. An online session's players list mutes too.
  virtual void MutePlayer(uint64_t userId);
  virtual void UnmutePlayer(uint64_t userId);
  virtual bool PlayerIsMuted(uint64_t userId) const;
  virtual bool IsVoiceBanned() const { return false; }
  // Marks the setting changed even when it keeps its value.
  virtual void SetVoiceThroughSpeakers(bool on);
  virtual bool GetVoiceThroughSpeakers() const;
  // Marks the setting changed only when the value differs.
  virtual void SetHeadsetConnected(bool on);
  virtual void OnVoiceInfoChanged() {}
  // The receiving side's ring: slot size in bytes, slot count, and the heap
  // its storage comes from. False when it cannot be had.
  virtual bool PrepareReceiveRing(size_t /*slotSize*/, int /*slots*/, BinnedHeap& /*heap*/) { return true; }

  bool HasVoiceInfo() const { return VoiceInfo() != nullptr; }
  ReplicatedVoiceInfo* VoiceInfo() const;
  // Takes the session player's voice info (see above); a handle that names
  // no voice info leaves the player's own.
  void SetPlayer(ReplicatedHandle playerVoiceInfo);

  bool HeadsetConnected() const;
  uint32_t Mode() const;
  // Keeps the low two bits, marked changed; 0 silences the player at once.
  void SetMode(uint32_t mode);

  uint32_t peerId = 0;
  uint64_t userId = 0;
  int32_t controllerPort = -1;
  bool talking = false;
  bool local = false;
  // The pool item the player was built in (null: none).
  void* storage = nullptr;

  // How a voice player's own voice info is made; tests make it fail.
  using VoiceInfoFactory = ReplicatedVoiceInfo* (*)();
  static VoiceInfoFactory voiceInfoFactory;

 private:
  static void VoiceInfoChanged(ReplicatedObject& object, void* user);
  void Hook();
  void Unhook();

  // Resolving a handle may refresh what it caches.
  mutable ReplicatedHandle voiceInfo_;
  // Set on the game thread, read on the transport and audio threads: user
  // ids (0: a free slot); a session has at most 8 players, so when the
  // slots are full the oldest mark goes.
  static constexpr size_t kMutedSlots = 16;
  std::array<std::atomic<uint64_t>, kMutedSlots> muted_{};
  size_t nextMutedSlot_ = 0;
};

}  // namespace vv
