#pragma once

// The environmental reverb of one OpenAL context: an auxiliary effect slot
// holding an EAX reverb, which the context's 3-D sources feed. Environment
// records (millibels, per cent) become the EFX reverb's gains and ratios
// here.

#include <AL/al.h>
#include <AL/efx-presets.h>

#include "platform/AudioLibrary.h"

namespace vv::platform {

// The record as the EFX reverb takes it, each value within its range.
EFXEAXREVERBPROPERTIES ToEfxReverb(const AudioReverbProperties& properties);
// Whether the record is no reverb at all.
bool ReverbIsOff(const AudioReverbProperties& properties);

class OpenAlReverb {
 public:
  OpenAlReverb() = default;
  OpenAlReverb(const OpenAlReverb&) = delete;
  OpenAlReverb& operator=(const OpenAlReverb&) = delete;

  // In the current context; false when it offers no EFX reverb.
  bool Open();
  // In the same context as Open.
  void Close();
  bool IsOpen() const { return slot_ != 0; }
  // In the same context: the slot's effect becomes the record (or nothing).
  void Set(const AudioReverbProperties& properties);
  // What a source sends to: the slot while the reverb is on, else none.
  ALuint SendSlot() const { return on_ ? slot_ : 0; }

 private:
  ALuint slot_ = 0;
  ALuint effect_ = 0;
  bool on_ = false;
};

}  // namespace vv::platform
