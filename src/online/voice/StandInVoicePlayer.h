#pragma once

// Stand-in: the voice player base of the voice manager, until the sending
// side's voice manager lands. It keeps what the receiving side uses: the
// peer and user ids, the talking and local flags, the voice mode, the
// headset flag, the mute question and the receive ring's preparation.

#include <cstddef>
#include <cstdint>

namespace vv {

class BinnedHeap;

class VoicePlayer {
 public:
  enum Mode : uint32_t { MODE_INACTIVE = 0, MODE_VOICE_CHAT = 1, MODE_VOICE_MAIL = 2 };

  VoicePlayer(uint64_t userId_, int32_t controllerPort_, bool local_)
      : userId(userId_), controllerPort(controllerPort_), local(local_) {}
  virtual ~VoicePlayer() = default;

  virtual bool PlayerIsMuted(uint64_t) const { return false; }
  virtual void SetHeadsetConnected(bool on) { headsetConnected_ = on; }
  virtual void OnVoiceInfoChanged() {}
  virtual bool PrepareReceiveRing(size_t, int, BinnedHeap&) { return true; }

  bool HeadsetConnected() const { return headsetConnected_; }
  uint32_t Mode() const { return mode_; }
  void SetMode(uint32_t mode) {
    mode_ = mode & 3u;
    if (mode_ == MODE_INACTIVE) talking = false;
  }

  uint32_t peerId = 0;
  uint64_t userId = 0;
  int32_t controllerPort = -1;
  bool talking = false;
  bool local = false;

 private:
  bool headsetConnected_ = false;
  uint32_t mode_ = MODE_INACTIVE;
};

}  // namespace vv
