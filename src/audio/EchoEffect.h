#pragma once

// The software echo of the audio output (used without hardware sound):
// seven delay taps run as effect units on the send bus. Freed before the
// output closes. Program-wide (RefCounted); start-up installs the
// implementation.

#include "core/RefCounted.h"
#include "platform/AudioLibrary.h"

namespace vv {

class EchoTaps;

class EchoEffect : public RefCounted<EchoEffect> {
 public:
  virtual ~EchoEffect() = default;
  // Made when the output starts, at its mix rate: the taps, created
  // silent, each an effect unit of the library's send bus.
  virtual void Open(platform::AudioLibrary& library, int mixRate) = 0;
  // Once per frame: taps whose echo has died away stop.
  virtual void DeactivateFinishedTaps() = 0;
  // The taps and their units; nothing plays through them afterwards.
  virtual void Free() = 0;
  // The taps the reverb zones switch (null before Open and after Free).
  virtual EchoTaps* Taps() = 0;
};

}  // namespace vv
