#pragma once

// The software echo of the audio output (used without hardware sound),
// freed before the output closes. Program-wide (RefCounted); start-up
// installs the implementation.

#include "core/RefCounted.h"

namespace vv {

class EchoEffect : public RefCounted<EchoEffect> {
 public:
  virtual ~EchoEffect() = default;
  // Made when the output starts: the mix rate and the length of the fade
  // between echo settings, in sample frames.
  virtual void Open(int mixRate, int fadeFrames) = 0;
  // Once per frame: taps whose echo has died away stop.
  virtual void DeactivateFinishedTaps() = 0;
  virtual void Free() = 0;
};

}  // namespace vv
