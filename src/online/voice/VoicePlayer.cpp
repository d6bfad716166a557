#include "online/voice/VoicePlayer.h"

namespace vv {

VoicePlayer::VoicePlayer(uint64_t userId_, int32_t controllerPort_, bool local_)
    : userId(userId_), controllerPort(controllerPort_), local(local_) {}

VoicePlayer::~VoicePlayer() = default;

bool VoicePlayer::PlayerIsMuted(uint64_t) const { return false; }

void VoicePlayer::SetVoiceThroughSpeakers(bool on) { voiceThroughSpeakers_ = on; }

void VoicePlayer::SetHeadsetConnected(bool on) {
  if (headsetConnected_ != on) headsetConnected_ = on;
}

void VoicePlayer::SetMode(uint32_t mode) {
  mode_ = mode & 3u;
  if (mode == 0) talking = false;
}

}  // namespace vv
