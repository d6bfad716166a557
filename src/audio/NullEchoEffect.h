#pragma once

#include "audio/EchoEffect.h"

namespace vv {

// Stand-in: the echo effect on the audio output.
class NullEchoEffect : public EchoEffect {
 public:
  void Free() override {}
};

}  // namespace vv
