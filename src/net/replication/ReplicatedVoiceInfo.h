#pragma once

// A player's voice settings, named by the player's VoiceInfo handle.

#include <cstdint>

#include "game/replication/ReplicatedObject.h"
#include "game/replication/ReplicatedValues.h"

namespace vv {

class ReplicatedVoiceInfo : public ReplicatedObject {
 public:
  static constexpr uint16_t kType = 7;
  enum VoiceMode : uint32_t { MODE_INACTIVE = 0, MODE_VOICE_CHAT = 1, MODE_VOICE_MAIL = 2 };
  ReplicatedVoiceInfo() : ReplicatedObject("ReplicatedVoiceInfo") {}
  uint16_t NetworkTypeCode() const override { return kType; }

  ReplicatedBool VoiceThroughSpeakers;
  ReplicatedBool HeadsetConnected;
  ReplicatedUInt2 Mode;
};

}  // namespace vv
