#pragma once

// The audio output as start-up and shutdown see it: the device started with
// the configured output, the definitions loaded behind the legal notice, and
// closed at the end (after the echo effect and the music player).
// Program-wide (RefCounted); start-up installs the implementation.

#include "core/RefCounted.h"

namespace vv {

class SoundSystem : public RefCounted<SoundSystem> {
 public:
  virtual ~SoundSystem();

  // Starts the output (type, driver index, speaker mode, mixing rate in Hz,
  // hardware 3-D flag). Nothing is checked by the caller.
  virtual void InitDevice(int outputType, int driver, int speakerMode, int mixingRate, bool hardware3D) = 0;
  // The sample banks, the menu sound table and the playlists.
  virtual void LoadDefinitions() = 0;
  // Closes the audio library.
  virtual void Close() = 0;

  virtual bool IsOpen() const = 0;
  virtual int MixingRate() const = 0;
  virtual int SpeakerMode() const = 0;
  virtual bool DefinitionsLoaded() const = 0;

  // The program-wide switch that turns all sound off.
  virtual bool Disabled() const = 0;
  virtual void SetDisabled(bool disabled) = 0;
  // The settings' DopplerEffects value, kept by the audio code.
  virtual void SetDopplerEffects(int value) = 0;
  virtual int DopplerEffects() const = 0;
};

}  // namespace vv
