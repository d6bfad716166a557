#pragma once

#include "audio/ArenaSounds.h"

namespace vv {

// Stand-in: the arena crowd and announcer.
class NullArenaSounds : public ArenaSounds {
 public:
  bool IsActive() const override { return false; }
  void PlayCue(int) override {}
  void StopChannels() override {}
  float AltitudeFactor() const override { return 1.0f; }
};

}  // namespace vv
