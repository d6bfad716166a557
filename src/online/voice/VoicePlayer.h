#pragma once

// The voice of one player of the session, local or remote: who it is, whether
// it is heard now, and its voice settings (headset, speakers, mode), which
// travel to every machine. The codec decides the talking flag of the local
// player; the receiving side decides it for remote ones. A derived player
// adds its decoder and receive ring.

#include <cstddef>
#include <cstdint>

#include "script/ClassBind.h"

namespace vv {

class BinnedHeap;

class VoicePlayer : public ClassBind {
 public:
  enum Mode : uint32_t { MODE_INACTIVE = 0, MODE_VOICE_CHAT = 1, MODE_VOICE_MAIL = 2 };

  VoicePlayer(uint64_t userId, int32_t controllerPort, bool local);
  ~VoicePlayer() override;

  virtual void ApplyLocalChanges() {}
  virtual void MutePlayer(uint64_t) {}
  virtual void UnmutePlayer(uint64_t) {}
  virtual bool PlayerIsMuted(uint64_t userId) const;
  virtual bool IsVoiceBanned() const { return false; }
  // Marks the setting changed even when it keeps its value.
  virtual void SetVoiceThroughSpeakers(bool on);
  virtual bool GetVoiceThroughSpeakers() const { return voiceThroughSpeakers_; }
  // Marks the setting changed only when the value differs.
  virtual void SetHeadsetConnected(bool on);
  virtual void OnVoiceInfoChanged() {}
  // The receiving side's ring: slot size in bytes, slot count, and the heap
  // its storage comes from. False when it cannot be had.
  virtual bool PrepareReceiveRing(size_t /*slotSize*/, int /*slots*/, BinnedHeap& /*heap*/) { return true; }

  bool HeadsetConnected() const { return headsetConnected_; }
  uint32_t Mode() const { return mode_; }
  // Keeps the low two bits; 0 silences the player at once.
  void SetMode(uint32_t mode);

  uint32_t peerId = 0;
  uint64_t userId = 0;
  int32_t controllerPort = -1;
  bool talking = false;
  bool local = false;

 private:
  bool voiceThroughSpeakers_ = false;
  bool headsetConnected_ = false;
  uint32_t mode_ = MODE_INACTIVE;
};

}  // namespace vv
