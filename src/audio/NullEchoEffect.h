#pragma once

#include "audio/EchoEffect.h"

namespace vv {

// Sounds sent through the effects play dry meanwhile.
// Stand-in: the echo effect on the audio output.
class NullEchoEffect : public EchoEffect {
 public:
  void Open(int, int) override {}
  void DeactivateFinishedTaps() override {}
  void Free() override {}
};

}  // namespace vv
